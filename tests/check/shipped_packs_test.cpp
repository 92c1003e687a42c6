// The packs we ship come out of the check clean: the demo pack that
// make-demo-pack writes, and the two example packs (whose model 412 is broken
// on purpose, for the end-to-end scenarios, and raises exactly that).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check/pack_check.h"
#include "drive/demo_pack.h"

namespace fs = std::filesystem;

namespace {

// Findings other than notes (a missing logo is only a note).
std::vector<simcheck::Finding> Problems(const std::vector<simcheck::Finding>& all) {
    std::vector<simcheck::Finding> out;
    for (const auto& f : all) {
        if (f.severity != "info") out.push_back(f);
    }
    return out;
}

std::string Describe(const std::vector<simcheck::Finding>& findings) {
    std::string out;
    for (const auto& f : findings) out += "  " + f.severity + " " + f.code + " " + f.file + ": " + f.message + "\n";
    return out;
}

TEST(ShippedPacks, DemoPackIsClean) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("ruskelt_demo_check_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    simdrive::WriteDemoPack(dir, 411);
    const auto findings = simcheck::CheckPack(dir, {});
    fs::remove_all(dir);
    EXPECT_TRUE(Problems(findings).empty()) << Describe(findings);
    // The only note: the demo pack brings no logo.
    for (const auto& f : findings) EXPECT_EQ(f.code, "missing-fmod-txd") << Describe(findings);
}

TEST(ShippedPacks, ExamplePacksAreClean) {
    const fs::path examples = fs::path(RUSKELT_SOURCE_DIR) / "examples";
    {
        SCOPED_TRACE("basic-pack");
        const auto findings = simcheck::CheckPack(examples / "basic-pack", {});
        EXPECT_TRUE(Problems(findings).empty()) << Describe(findings);
    }
    {
        SCOPED_TRACE("full-pack, model 411");
        const auto findings = simcheck::CheckPack(examples / "full-pack", {{411}});
        EXPECT_TRUE(findings.empty()) << Describe(findings);
    }
    {
        SCOPED_TRACE("full-pack, model 412: an engine loop and a backfire.wav that is text");
        const auto findings = Problems(simcheck::CheckPack(examples / "full-pack", {{412}}));
        std::vector<std::string> codes;
        for (const auto& f : findings) codes.push_back(f.code + " " + f.file);
        EXPECT_EQ(codes,
                  (std::vector<std::string>{"not-a-wav rskt/412/backfire.wav", "missing-idle rskt/412/idle.wav"}))
            << Describe(findings);
    }
}

}  // namespace
