// A report that fails after its render (here one of its frame-rate runs is
// refused in its child process) says why and leaves no page: neither a half
// one under the report's name nor its part file, and an older page of that
// name stays as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "drive/demo_pack.h"
#include "drive/drive_file.h"
#include "drive/render.h"
#include "report/report.h"
#include "support/file_io.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder of its own for each test, with the demo pack, a one-second
// drive and the options that render it with a report into that folder.
class ReportFailure : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("ruskelt-report-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        simdrive::WriteDemoPack(dir_ / "pack", 411);
        render_.packDir = dir_ / "pack";
        render_.outWav = dir_ / "out.wav";
        render_.modulePath = RUSKELT_PLUGIN_MODULE;
        report_.html = dir_ / "report.html";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    const simdrive::DriveFile drive_ = simdrive::ParseDriveText(
        "[vehicle]\nmodel_id = 411\nshift_up = [22, 38]\nacceleration = 20\nbraking = 45\ntop_speed = 100\n[[segment]]\nduration = 1\nthrottle = 1\n",
        "short.toml");
    simdrive::RenderOptions render_;
    simreport::ReportOptions report_;
};

TEST_F(ReportFailure, LeavesNoHalfPageAndKeepsAnOlderOne) {
    report_.frameRates = {30, 0};  // no such rate: that run is refused where it runs
    std::ofstream(*report_.html) << "an older page";

    try {
        simreport::RenderWithReport(drive_, render_, report_);
        FAIL() << "the report did not fail";
    } catch (const simdrive::RenderFailure& e) {
        EXPECT_NE(std::string(e.what()).find("the 0 fps run"), std::string::npos) << e.what();
    }
    EXPECT_EQ(rtest::ReadFile(*report_.html), "an older page");
    EXPECT_FALSE(fs::exists(dir_ / "report.html.part"));
}

// A child process that takes longer than it is given is stopped and the
// report fails saying so (a pack check given no time at all here); none of
// its children is left running.
TEST_F(ReportFailure, AChildPastItsTimeIsStoppedAndTheReportSaysSo) {
    report_.frameRates = {30};
    report_.childTimeoutSeconds = 1e-9;
    try {
        simreport::RenderWithReport(drive_, render_, report_);
        FAIL() << "the report did not fail";
    } catch (const simdrive::RenderFailure& e) {
        EXPECT_NE(std::string(e.what()).find("the pack check of " + (dir_ / "pack").string() +
                                             " took longer than 1e-09 s: stopped"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(*report_.html));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child left behind";
}

}  // namespace
