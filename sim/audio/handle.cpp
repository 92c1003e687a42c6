/*
 * Packs kind, slot index and generation into a 32-bit handle, and keeps the slot tables that turn
 * a handle back into an object id. Acquire encodes a slot's current generation, and Release and
 * Clear move it on, so handles given out earlier stop matching. Slots also record the ids they
 * were issued with, which lets IssuedId name a stale handle's object until Clear. Ids must be
 * positive, as 0 marks a free slot.
 */
#include "audio/handle.h"

namespace simaudio {

namespace {

constexpr uint32_t kTagBit = 0x80000000u;
constexpr uint32_t kGenerationMask = 0x7FFFu;
constexpr uint32_t kIndexMask = 0xFFFu;

uint32_t KindBits(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::System: return 1;
        case ObjectKind::Sound: return 2;
        case ObjectKind::Channel: return 3;
        case ObjectKind::None: break;
    }
    return 0;
}

// Generations run 1 .. kGenerationMask and wrap to 1.
uint32_t GenerationsSince(uint32_t base, uint32_t generation) {
    // Adding kGenerationMask undoes the wrap, which skips 0: from base 0x7FFE to generation 2 is 2
    // + 0x7FFF - 0x7FFE = 3 steps, through 0x7FFF, 1 and 2.
    return generation >= base ? generation - base : generation + kGenerationMask - base;
}

uint32_t NextGeneration(uint32_t generation) {
    generation = (generation + 1) & kGenerationMask;
    return generation == 0 ? 1 : generation;
}

}  // namespace

uint32_t EncodeHandle(ObjectKind kind, uint32_t index, uint32_t generation) {
    return kTagBit | ((generation & kGenerationMask) << 16) | ((index & kIndexMask) << 4) | (KindBits(kind) << 2);
}

DecodedHandle DecodeHandle(uintptr_t value) {
    DecodedHandle decoded;
    // Has to come before the narrowing, or a 64-bit value whose low half looks like a handle would
    // decode as one.
    if (value > 0xFFFFFFFFu) return decoded;
    const auto bits = static_cast<uint32_t>(value);
    if ((bits & kTagBit) == 0 || (bits & 0x3u) != 0) return decoded;
    switch ((bits >> 2) & 0x3u) {
        case 1: decoded.kind = ObjectKind::System; break;
        case 2: decoded.kind = ObjectKind::Sound; break;
        case 3: decoded.kind = ObjectKind::Channel; break;
        default: return decoded;
    }
    decoded.index = (bits >> 4) & kIndexMask;
    decoded.generation = (bits >> 16) & kGenerationMask;
    return decoded;
}

uint32_t SlotTable::Acquire(int id) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else if (slots_.size() < kMaxSlots) {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    } else {
        return 0;
    }
    Slot& slot = slots_[index];
    slot.id = id;
    if (slot.issuedBase == 0) slot.issuedBase = slot.generation;
    const uint32_t at = GenerationsSince(slot.issuedBase, slot.generation);
    // Position 0 is the first generation issued since Clear. After a full wrap it comes round
    // again and is overwritten, so the vector never exceeds kGenerationMask entries.
    if (slot.issued.size() <= at) slot.issued.resize(at + 1, 0);
    slot.issued[at] = id;
    return EncodeHandle(kind_, index, slot.generation);
}

int SlotTable::IssuedId(uintptr_t handle) const { return IssuedId(DecodeHandle(handle)); }

int SlotTable::IssuedId(const DecodedHandle& decoded) const {
    // Generation 0 is never issued, and GenerationsSince would give it the same position as
    // 0x7FFF.
    if (decoded.kind != kind_ || decoded.index >= slots_.size() || decoded.generation == 0) return -1;
    const Slot& slot = slots_[decoded.index];
    if (slot.id != 0 && slot.generation == decoded.generation) return slot.id;  // live: the common case
    if (slot.issuedBase == 0) return -1;
    const uint32_t at = GenerationsSince(slot.issuedBase, decoded.generation);
    const int id = at < slot.issued.size() ? slot.issued[at] : 0;
    return id > 0 ? id : -1;
}

int SlotTable::Lookup(uintptr_t handle) const {
    const DecodedHandle decoded = DecodeHandle(handle);
    if (decoded.kind != kind_ || decoded.index >= slots_.size()) return 0;
    const Slot& slot = slots_[decoded.index];
    return slot.generation == decoded.generation ? slot.id : 0;
}

bool SlotTable::HandedOn(uintptr_t handle) const {
    const DecodedHandle decoded = DecodeHandle(handle);
    if (decoded.kind != kind_ || decoded.index >= slots_.size()) return false;
    const Slot& slot = slots_[decoded.index];
    if (slot.generation == decoded.generation) return false;
    // Released once and free since: the generation moved on by one, no more.
    return slot.id != 0 || slot.generation != NextGeneration(decoded.generation);
}

void SlotTable::Release(uintptr_t handle) {
    // A second release of the same handle stops here, so an index cannot enter free_ twice.
    if (Lookup(handle) == 0) return;
    const uint32_t index = DecodeHandle(handle).index;
    slots_[index].id = 0;
    slots_[index].generation = NextGeneration(slots_[index].generation);
    free_.push_back(index);
}

void SlotTable::Clear() {
    free_.clear();
    // Walks down so that index 0 ends at the back of free_ and Acquire reuses the lowest slots
    // first.
    for (uint32_t i = static_cast<uint32_t>(slots_.size()); i-- > 0;) {
        slots_[i].issued = {};
        slots_[i].issuedBase = 0;
        if (slots_[i].id != 0) {
            slots_[i].id = 0;
            slots_[i].generation = NextGeneration(slots_[i].generation);
        }
        free_.push_back(i);
    }
}

}  // namespace simaudio
