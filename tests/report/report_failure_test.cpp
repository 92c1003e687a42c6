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

TEST(ReportFailure, LeavesNoHalfPageAndKeepsAnOlderOne) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("ruskelt-report-failure-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    simdrive::WriteDemoPack(dir / "pack", 411);
    const simdrive::DriveFile drive = simdrive::ParseDriveText(
        "[vehicle]\nmodel_id = 411\nshift_up = [22, 38]\nacceleration = 20\nbraking = 45\ntop_speed = 100\n[[segment]]\nduration = 1\nthrottle = 1\n", "short.toml");

    simdrive::RenderOptions render;
    render.packDir = dir / "pack";
    render.outWav = dir / "out.wav";
    render.modulePath = RUSKELT_PLUGIN_MODULE;
    simreport::ReportOptions report;
    report.html = dir / "report.html";
    report.frameRates = {30, 0};  // no such rate: that run is refused where it runs
    std::ofstream(*report.html) << "an older page";

    try {
        simreport::RenderWithReport(drive, render, report);
        FAIL() << "the report did not fail";
    } catch (const simdrive::RenderFailure& e) {
        EXPECT_NE(std::string(e.what()).find("the 0 fps run"), std::string::npos) << e.what();
    }
    EXPECT_EQ(rtest::ReadFile(*report.html), "an older page");
    EXPECT_FALSE(fs::exists(dir / "report.html.part"));
    fs::remove_all(dir);
}

// A child process that takes longer than it is given is stopped and the
// report fails saying so (a pack check given no time at all here); none of
// its children is left running.
TEST(ReportFailure, AChildPastItsTimeIsStoppedAndTheReportSaysSo) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("ruskelt-report-timeout-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    simdrive::WriteDemoPack(dir / "pack", 411);
    const simdrive::DriveFile drive = simdrive::ParseDriveText(
        "[vehicle]\nmodel_id = 411\nshift_up = [22, 38]\nacceleration = 20\nbraking = 45\ntop_speed = 100\n[[segment]]\nduration = 1\nthrottle = 1\n", "short.toml");
    simdrive::RenderOptions render;
    render.packDir = dir / "pack";
    render.outWav = dir / "out.wav";
    render.modulePath = RUSKELT_PLUGIN_MODULE;
    simreport::ReportOptions report;
    report.html = dir / "report.html";
    report.frameRates = {30};
    report.childTimeoutSeconds = 1e-9;
    try {
        simreport::RenderWithReport(drive, render, report);
        FAIL() << "the report did not fail";
    } catch (const simdrive::RenderFailure& e) {
        EXPECT_NE(std::string(e.what()).find("the pack check of " + (dir / "pack").string() + " took longer than 1e-09 s: stopped"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(*report.html));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child left behind";
    fs::remove_all(dir);
}

}  // namespace
