/*
 * Converts texture dictionaries between bytes and lists of named sizes, in a line-based text form
 * and a binary form of nested sections. ReadTxdBytes picks the form by the leading magic: text
 * goes to ParseTxd, everything else to a BinaryReader used once. That reader walks the sections in
 * file order and throws a Refusal at the first problem, which Read turns into a TxdReading.
 * WriteTxdBinary emits the same layout with one texture, so the constants and field offsets of
 * writer and reader must change together.
 */
#include "host/txd_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "host/input_file.h"

namespace simhost {
namespace {

// The text form's bound is one above kTxdMaxSide, the most that the binary form's 16-bit fields
// hold.
constexpr int kMaxTextureSide = 65536;

// A side length: decimal digits only, 1 to kMaxTextureSide.
bool ParseSide(std::string_view text, int& out) {
    // Six characters are enough for 65536 and keep the value far inside an int. Leading zeros
    // count towards the six: "000128" is 128, "0000128" is refused.
    if (text.empty() || text.size() > 6) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return false;
    if (value < 1 || value > kMaxTextureSide) return false;
    out = value;
    return true;
}

// Splits on single spaces; an empty field (two spaces in a row, a leading
// or trailing space) makes the line malformed.
std::optional<std::vector<std::string_view>> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = line.find(' ', start);
        // The fields are views into the caller's text, so nothing is copied here. For "texture
        // logo 128 64" the spaces at 7, 12 and 16 give four fields, the last running to the end of
        // the line.
        const std::string_view field = line.substr(start, space == std::string_view::npos ? space : space - start);
        // An empty line yields an empty field at once, so a blank line anywhere after the magic
        // makes ParseTxd reject the whole text.
        if (field.empty()) return std::nullopt;
        fields.push_back(field);
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return fields;
}

}  // namespace

std::optional<std::vector<TxdTextureInfo>> ParseTxd(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A final newline leaves start equal to the text's size, which ends the loop without adding an
    // empty last line. A last line without a newline is still taken.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    // The whole first line must match, while ReadTxdBytes only looks at the prefix: "RSKT-TXD 10"
    // is taken for text there and fails here. The magic line alone is a valid dictionary with no
    // textures.
    if (lines.empty() || lines.front() != kTxdMagic) return std::nullopt;

    std::vector<TxdTextureInfo> textures;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = SplitFields(lines[i]);
        if (!fields || fields->size() != 4 || (*fields)[0] != "texture") return std::nullopt;
        TxdTextureInfo info;
        info.name = std::string((*fields)[1]);
        if (!ParseSide((*fields)[2], info.width) || !ParseSide((*fields)[3], info.height)) return std::nullopt;
        textures.push_back(std::move(info));
    }
    return textures;
}

// ParseTxd reads this back only when each name is non-empty and has no space or line break, and
// each side is within 1 to 65536; none of that is checked here.
std::string FormatTxd(const std::vector<TxdTextureInfo>& textures) {
    std::ostringstream out;
    out << kTxdMagic << '\n';
    for (const TxdTextureInfo& t : textures) out << "texture " << t.name << ' ' << t.width << ' ' << t.height << '\n';
    return out.str();
}

// ---- the binary form ----

namespace {

// Section types and the values of the PC release's files.
constexpr std::uint32_t kStructSection = 0x01;
constexpr std::uint32_t kExtensionSection = 0x03;
constexpr std::uint32_t kTextureNativeSection = 0x15;
constexpr std::uint32_t kTextureDictionarySection = 0x16;
constexpr std::uint32_t kLibraryStamp = 0x1803FFFF;  // RenderWare 3.6.0.3
constexpr std::uint16_t kDeviceDirect3D9 = 2;
constexpr std::uint32_t kPlatformDirect3D9 = 9;
constexpr std::uint32_t kRaster8888 = 0x0500;
constexpr std::uint32_t kRasterFormatMask = 0x0F00;
constexpr std::uint32_t kD3dFormatA8R8G8B8 = 21;
constexpr std::uint8_t kRasterTypeTexture = 4;
constexpr std::uint8_t kFlagHasAlpha = 0x01;
constexpr std::uint8_t kFlagCubeMap = 0x02;
constexpr std::uint8_t kFlagCompressed = 0x08;
// Linear filtering, clamped in U and V: the logo is drawn once, never tiled.
constexpr std::uint32_t kFilterLinearClamp = 0x02 | (3u << 8) | (3u << 12);
constexpr std::size_t kHeaderBytes = 12;
// Platform and filter (4 bytes each), name and mask (32 each), raster and Direct3D formats (4
// each), two 16-bit sides and four single bytes: 8 + 64 + 8 + 4 + 4 = 88.
constexpr std::size_t kNativeHeaderBytes = 88;
constexpr std::size_t kNameBytes = 32;

// Pads to two digits and grows as needed: 3 becomes 0x03, the library stamp 0x1803FFFF.
std::string Hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

const char* SectionName(std::uint32_t type) {
    switch (type) {
        case kStructSection: return "Struct";
        case kExtensionSection: return "Extension";
        case kTextureNativeSection: return "Texture Native";
        case kTextureDictionarySection: return "Texture Dictionary";
        default: return nullptr;
    }
}

std::string Section(std::uint32_t type) {
    const char* name = SectionName(type);
    return Hex(type) + (name ? std::string(" (") + name + ")" : std::string());
}

void PutU8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
// Low byte first whatever the host's byte order: 0x0500 goes out as 00 05.
void PutU16(std::string& out, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) PutU8(out, static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) PutU8(out, static_cast<std::uint8_t>(v >> (8 * i)));
}
// The size counts the body alone, without these 12 bytes. The cast loses nothing because
// WriteTxdBinary has already held the largest size to 32 bits.
void PutHeader(std::string& out, std::uint32_t type, std::uint64_t size) {
    PutU32(out, type);
    PutU32(out, static_cast<std::uint32_t>(size));
    PutU32(out, kLibraryStamp);
}

// The caller must have checked that four bytes lie at this offset. The cast to an unsigned byte
// keeps values above 0x7F from being sign-extended into the higher bits.
std::uint32_t U32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}
std::uint16_t U16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8));
}
std::uint8_t U8(std::string_view b, std::size_t at) { return static_cast<std::uint8_t>(b[at]); }

// Thrown inside the reader: the first thing that stops the game.
struct Refusal {
    TxdProblem problem;
    std::string reason;
};

// Being noreturn, it lets each check in the reader stand as a plain guard: the code after it may
// rely on the condition having held.
[[noreturn]] void Refuse(TxdProblem problem, std::string reason) { throw Refusal{problem, std::move(reason)}; }

struct SectionHeader {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::uint32_t stamp = 0;
    std::size_t body = 0;  // offset of what follows the header
    std::size_t End() const { return body + size; }
};

// Good for one reading: the notes, the stamp flag and the last texture's end are not reset. It
// holds a view, so the bytes must outlive it.
class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes) : b_(bytes) {}

    TxdReading Read() {
        TxdReading out;
        // Set before the walk, so a refused file is still reported as binary.
        out.form = TxdForm::Binary;
        try {
            ReadDictionary(out);
        } catch (const Refusal& r) {
            out.problem = r.problem;
            out.reason = r.reason;
            // Textures read before the refusal are dropped, so a caller never sees part of a
            // dictionary.
            out.textures.clear();
        }
        return out;
    }

private:
    // The header of a section at `at` that must lie inside [at, limit):
    // past the end of the file it is cut short; past `limit` (inside its
    // parent) its size does not nest.
    SectionHeader Header(std::size_t at, std::size_t limit, std::uint32_t expected, const std::string& what) {
        // The file's end is tested before the parent's, which decides the problem reported. In a
        // 20-byte file whose dictionary says 8, the struct's header needs bytes 12 to 24 and is
        // Truncated. With 10 more bytes in the file, the same header only overruns its parent's
        // end at 20 and is SizesDoNotNest.
        if (at + kHeaderBytes > b_.size())
            Refuse(TxdProblem::Truncated, "the file is cut short: it ends " +
                                              Bytes(b_.size() - std::min(at, b_.size())) + " into " + what +
                                              "'s 12-byte section header");
        // Subtracting `at` from `limit` needs `at` to be no larger. That holds because callers
        // start at the parent's body or at the end of a sibling already checked against the same
        // limit.
        if (at + kHeaderBytes > limit)
            Refuse(TxdProblem::SizesDoNotNest, "sizes do not nest: " + what + "'s 12-byte header does not fit in the " +
                                                   Bytes(limit - at) + " left of the section that holds it");
        SectionHeader h{U32(b_, at), U32(b_, at + 4), U32(b_, at + 8), at + kHeaderBytes};
        // The type comes before the size checks, so unrelated data is reported as the wrong
        // section and not as a strange size.
        if (h.type != expected)
            Refuse(TxdProblem::WrongSection, "wrong section type: " + what + " should be a section of type " +
                                                 Section(expected) + ", the file has " + Section(h.type) + " there");
        // Noted once per file; otherwise a file with another stamp throughout would repeat the
        // note for each section.
        if (h.stamp != kLibraryStamp && !stampNoted_) {
            stampNoted_ = true;
            notes_.push_back("library stamp " + Hex(h.stamp) + " where this game's files have " + Hex(kLibraryStamp));
        }
        if (h.End() > b_.size())
            Refuse(TxdProblem::Truncated, "the file is cut short: " + what + "'s section says it holds " +
                                              Bytes(h.size) + ", the file has " + Bytes(b_.size() - h.body) +
                                              " after its header");
        if (h.End() > limit)
            Refuse(TxdProblem::SizesDoNotNest, "sizes do not nest: " + what + "'s section says it holds " +
                                                   Bytes(h.size) + ", which runs " + Bytes(h.End() - limit) +
                                                   " past the end of the section that holds it");
        return h;
    }

    static std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

    void ReadDictionary(TxdReading& out) {
        // Without this, Header would report an empty file as Truncated.
        if (b_.empty()) Refuse(TxdProblem::Empty, "the file is empty (0 bytes)");
        const SectionHeader dict = Header(0, b_.size(), kTextureDictionarySection, "the texture dictionary");
        const SectionHeader st = Header(dict.body, dict.End(), kStructSection, "the dictionary's struct");
        // Exactly 4 is required, which also covers the two 16-bit reads below.
        if (st.size != 4)
            Refuse(TxdProblem::SizesDoNotNest, "sizes do not nest: the dictionary's struct holds " + Bytes(st.size) +
                                                   ", where the layout has 4 (the texture count and the device id)");
        const std::uint16_t count = U16(b_, st.body);
        const std::uint16_t device = U16(b_, st.body + 2);
        if (device != kDeviceDirect3D9)
            notes_.push_back("device id " + std::to_string(device) +
                             " where Direct3D 9's is 2 (the game does not check it)");
        std::size_t at = st.End();
        // Numbered from 1 for the messages. A count of 0 skips the loop, and the extension must
        // then follow the struct directly.
        for (int i = 1; i <= count; ++i) {
            out.textures.push_back(ReadTexture(at, dict.End(), i, count));
            // ReadTexture returns the texture and leaves its end in lastEnd_, so this must follow
            // the call before the next one begins.
            at = lastEnd_;
        }
        // A wrong count usually shows as a wrong type: with two textures and a count of 1, a
        // texture section stands here; with a count too high, ReadTexture meets the extension
        // instead.
        const SectionHeader ext = Header(at, dict.End(), kExtensionSection,
                                         "the dictionary's extension (after its " + std::to_string(count) +
                                             (count == 1 ? " texture)" : " textures)"));
        if (ext.End() != dict.End())
            Refuse(TxdProblem::SizesDoNotNest,
                   "sizes do not nest: the texture dictionary says it holds " + Bytes(dict.size) +
                       ", its sections take " + Bytes(ext.End() - dict.body) +
                       (count == 0 ? "" : " (is the texture count, " + std::to_string(count) + ", right?)"));
        if (dict.End() < b_.size())
            notes_.push_back(Bytes(b_.size() - dict.End()) + " after the dictionary, never read");
        // Copied last, so a refused file carries no notes.
        out.notes = notes_;
    }

    TxdTextureInfo ReadTexture(std::size_t at, std::size_t limit, int index, int count) {
        const std::string what = count == 1 ? std::string("the texture") : "texture " + std::to_string(index);
        const SectionHeader tex = Header(at, limit, kTextureNativeSection, what);
        const SectionHeader st = Header(tex.body, tex.End(), kStructSection, what + "'s struct");
        // This minimum covers the fixed offsets read below, up to the flags at 87. A longer struct
        // is allowed here because the pixels follow the header.
        if (st.size < kNativeHeaderBytes)
            Refuse(TxdProblem::SizesDoNotNest, "sizes do not nest: " + what + "'s struct holds " + Bytes(st.size) +
                                                   ", less than the 88-byte header of a native texture");
        const std::size_t h = st.body;
        const std::uint32_t platform = U32(b_, h);
        if (platform != kPlatformDirect3D9)
            Refuse(TxdProblem::WrongPlatform, "wrong platform: " + what + " is a native texture for platform " +
                                                  std::to_string(platform) +
                                                  ", not for the PC release's Direct3D 9 (platform 9)");
        TxdTextureInfo info;
        const std::string_view rawName = b_.substr(h + 8, kNameBytes);
        const std::size_t zero = rawName.find('\0');
        // Bytes after the first zero are ignored. With no zero, the npos length takes all 32
        // bytes.
        info.name = std::string(rawName.substr(0, zero));
        if (zero == std::string_view::npos)
            notes_.push_back(what + "'s name fills all 32 bytes without a terminating zero");
        const std::uint32_t raster = U32(b_, h + 72);
        const std::uint32_t d3dFormat = U32(b_, h + 76);
        info.width = U16(b_, h + 80);
        info.height = U16(b_, h + 82);
        const std::uint8_t depth = U8(b_, h + 84);
        const int levels = U8(b_, h + 85);
        const std::uint8_t rasterType = U8(b_, h + 86);
        const std::uint8_t flags = U8(b_, h + 87);
        if (info.width == 0 || info.height == 0)
            Refuse(TxdProblem::BadRaster, what + " is " + std::to_string(info.width) + " x " +
                                              std::to_string(info.height) + " pixels: a raster needs at least one");
        if (levels == 0) Refuse(TxdProblem::BadRaster, what + " has no mip level: no pixels to load");
        if (rasterType != kRasterTypeTexture)
            notes_.push_back(what + " has raster type " + std::to_string(rasterType) + " where a texture's is 4");

        // Only this layout has level sizes that the loop below can compute, at 4 bytes a pixel.
        // Any raster bit outside the format mask rules it out, while the alpha flag does not
        // matter.
        const bool plain8888 = (raster & kRasterFormatMask) == kRaster8888 && (raster & ~kRasterFormatMask) == 0 &&
                               (flags & (kFlagCompressed | kFlagCubeMap)) == 0 && d3dFormat == kD3dFormatA8R8G8B8;
        if (plain8888) {
            if (depth != 32)
                notes_.push_back(what + " has depth " + std::to_string(depth) + " where an 8888 raster's is 32");
            std::size_t p = st.body + kNativeHeaderBytes;
            for (int level = 0; level < levels; ++level) {
                const std::uint64_t w = std::max(1, info.width >> level);
                const std::uint64_t hgt = std::max(1, info.height >> level);
                // Computed in 64 bits, since 65535 x 65535 x 4 would wrap in 32. For 128 x 64,
                // level 0 needs 32768 bytes and level 1 (64 x 32) needs 8192.
                const std::uint64_t need = w * hgt * 4;
                const std::string lv = "mip level " + std::to_string(level) + " of " + what;
                // Each level starts with its own 4-byte size, which must lie inside the struct
                // before it is read.
                if (p + 4 > st.End())
                    Refuse(TxdProblem::SizesDoNotNest,
                           "sizes do not nest: " + what + "'s struct ends before the size of " + lv);
                const std::uint32_t size = U32(b_, p);
                // Compared before the fit, so a wrong size is BadRaster even when it would also
                // overrun the struct.
                if (size != need)
                    Refuse(TxdProblem::BadRaster, lv + " holds " + Bytes(size) + "; " + std::to_string(w) + " x " +
                                                      std::to_string(hgt) + " pixels of 4 bytes take " + Bytes(need));
                if (p + 4 + size > st.End())
                    Refuse(TxdProblem::SizesDoNotNest, "sizes do not nest: " + lv + " runs " +
                                                           Bytes(p + 4 + size - st.End()) +
                                                           " past the end of its struct");
                p += 4 + size;
            }
            // The levels must fill the struct exactly; a level count that is too low leaves its
            // remaining levels over and is caught here.
            if (p != st.End())
                Refuse(TxdProblem::SizesDoNotNest, "sizes do not nest: " + what + "'s struct holds " +
                                                       Bytes(st.End() - p) + " more than its header and pixels");
        } else {
            // A note, not a refusal: name and size are still returned, and the walk goes on
            // because the extension is found from the struct's own size.
            notes_.push_back(what + " is not a raster as make-txd writes it (raster format " + Hex(raster) +
                             ", Direct3D format " + std::to_string(d3dFormat) + ", flags " + Hex(flags) +
                             "): its pixels were not checked");
        }
        const SectionHeader ext = Header(st.End(), tex.End(), kExtensionSection, what + "'s extension");
        if (ext.End() != tex.End())
            Refuse(TxdProblem::SizesDoNotNest, "sizes do not nest: " + what + "'s section says it holds " +
                                                   Bytes(tex.size) + ", its struct and extension take " +
                                                   Bytes(ext.End() - tex.body));
        lastEnd_ = tex.End();
        return info;
    }

    std::string_view b_;
    std::vector<std::string> notes_;
    bool stampNoted_ = false;
    std::size_t lastEnd_ = 0;
};

}  // namespace

std::string WriteTxdBinary(const TxdImage& image) {
    // At most 31 characters leave room for the terminating zero. A zero inside the name would cut
    // it short when read back.
    if (image.name.empty() || image.name.size() > kTxdMaxNameLength || image.name.find('\0') != std::string::npos)
        throw std::invalid_argument("a texture name has 1 to 31 characters, no zero byte");
    // Must precede the multiplication, where a negative side would turn into a huge unsigned
    // number.
    if (image.width < 1 || image.height < 1 || image.width > kTxdMaxSide || image.height > kTxdMaxSide)
        throw std::invalid_argument("a texture is 1 to 65535 pixels on each side");
    const std::uint64_t pixelBytes =
        static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) * 4;
    if (image.rgba.size() != pixelBytes) throw std::invalid_argument("the pixels do not match the texture's size");
    // Sizes are worked out from the inside outwards, since each header comes before its body. For
    // 128 x 64: pixels 32768, struct 32860, native section 32884, dictionary 32924, and 32936
    // bytes with the outer header.
    const std::uint64_t structSize = kNativeHeaderBytes + 4 + pixelBytes;
    const std::uint64_t nativeSize = kHeaderBytes + structSize + kHeaderBytes;
    const std::uint64_t dictSize = kHeaderBytes + 4 + kHeaderBytes + nativeSize + kHeaderBytes;
    // The dictionary holds all the other sections, so bounding its size bounds theirs and that of
    // the pixels.
    if (dictSize > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("the texture is too large for the format's 32-bit section sizes");

    // One pixel with alpha below 255 is enough to set the alpha flag in the header.
    bool alpha = false;
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) alpha = alpha || image.rgba[i] != 255;

    std::string out;
    out.reserve(static_cast<std::size_t>(kHeaderBytes + dictSize));
    PutHeader(out, kTextureDictionarySection, dictSize);
    PutHeader(out, kStructSection, 4);
    PutU16(out, 1);
    PutU16(out, kDeviceDirect3D9);
    PutHeader(out, kTextureNativeSection, nativeSize);
    PutHeader(out, kStructSection, structSize);
    PutU32(out, kPlatformDirect3D9);
    PutU32(out, kFilterLinearClamp);
    std::string name(kNameBytes, '\0');
    std::copy(image.name.begin(), image.name.end(), name.begin());
    out += name;
    out += std::string(kNameBytes, '\0');  // no mask
    PutU32(out, kRaster8888);
    PutU32(out, kD3dFormatA8R8G8B8);
    PutU16(out, static_cast<std::uint16_t>(image.width));
    PutU16(out, static_cast<std::uint16_t>(image.height));
    PutU8(out, 32);
    PutU8(out, 1);
    PutU8(out, kRasterTypeTexture);
    PutU8(out, alpha ? kFlagHasAlpha : 0);
    PutU32(out, static_cast<std::uint32_t>(pixelBytes));
    // A8R8G8B8 stored low byte first is B, G, R, A, so red and blue change places: 1, 2, 3, 4 goes
    // out as 3, 2, 1, 4.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        PutU8(out, image.rgba[i + 2]);
        PutU8(out, image.rgba[i + 1]);
        PutU8(out, image.rgba[i]);
        PutU8(out, image.rgba[i + 3]);
    }
    // Empty, but required: the reader expects an extension after the texture's struct and another
    // after the last texture.
    PutHeader(out, kExtensionSection, 0);  // the texture's
    PutHeader(out, kExtensionSection, 0);  // the dictionary's
    return out;
}

TxdReading ReadTxdBytes(std::string_view bytes) {
    // Input shorter than the magic cannot match and goes to the binary reader, which reports zero
    // bytes as Empty.
    if (bytes.substr(0, kTxdMagic.size()) == kTxdMagic) {
        TxdReading out;
        out.form = TxdForm::Text;
        if (auto textures = ParseTxd(bytes)) {
            out.textures = std::move(*textures);
        } else {
            out.problem = TxdProblem::BadText;
            out.reason = "the simulator's text form, malformed (docs/txd.md)";
        }
        return out;
    }
    return BinaryReader(bytes).Read();
}

namespace {

// Opened once and judged on the descriptor: a name checked first could be
// swapped for a FIFO (which would block) before it was opened.
TxdReading ReadOpenedTxd(InputFile& in) {
    std::string bytes;
    // The form stays None here, as no bytes were judged.
    if (!in.ok() || !in.ReadAll(kTxdMaxFileBytes, bytes)) {
        TxdReading out;
        out.problem = TxdProblem::Unreadable;
        out.reason = "it " + in.reason();
        return out;
    }
    // The buffer dies on return; the reading keeps its own copies of the names, not views.
    return ReadTxdBytes(bytes);
}

}  // namespace

TxdReading ReadTxdFile(const std::filesystem::path& path) {
    InputFile in(path);
    return ReadOpenedTxd(in);
}

// A char pointer or literal selects this overload by exact match; a std::string converts to a path
// and takes the other.
TxdReading ReadTxdFile(const char* name) {
    InputFile in(name);
    return ReadOpenedTxd(in);
}

}  // namespace simhost
