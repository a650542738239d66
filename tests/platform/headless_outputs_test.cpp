// SPDX-License-Identifier: MIT
// What a headless run writes: the trace as the run goes, the pictures at its end (with the editing mark
// when it ends inside the line editor), and a clear failure when an output cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "backends/headless/headless_host.h"
#include "pc/picture.h"
#include "scripted_pc.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

namespace fs = std::filesystem;
using testing::end_of;
using testing::OutputsPc;
using testing::path_of;

// Drives a scripted PC on the headless host and checks the files the run leaves behind. A test
// fills an OutputPaths first, builds OutputsPc from it, and hands finish the way the program
// ended; finish then completes the files. read_file takes each file back whole as raw bytes, and
// gives an empty string when it cannot be opened. The parameterised tests cover outputs that
// cannot be written and runs that end while the line editor waits.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// GoogleTest builds a new fixture object for every test, so each has its own dir_, which outlives
// the hosts created in the test body.
class HeadlessOutputs : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return dir_.file(name); }

    ScratchDir dir_{"headless_outputs_test"};
};

TEST_F(HeadlessOutputs, TheTraceIsWrittenAsTheRunGoesAndNotKeptInMemory) {
    HeadlessConfig config;
    OutputPaths paths;
    // path_of gives a reference into paths, so this both asks for the trace and keeps its name. It
    // must come before OutputsPc is built from paths.
    const std::string trace = path_of(paths, Output::Trace) = path("trace.txt");
    OutputsPc run("", config, paths);
    run.pc.play_melody("MB");
    // In background mode a tone's line is traced when it is queued, stamped with its later start.
    // A duration of 0.1 is 3.2 fast ticks, cut to 3, so starts lie 5149143 ns apart.
    for (int i = 0; i < 10'000; ++i) run.pc.play_tone(30000, 0.1f);

    // A run killed now leaves most of its trace; memory holds none of it.
    const std::string so_far = read_file(trace);
    // Each line after the first has at least 21 bytes, so ten thousand exceed 200,000. Asking for
    // half leaves room for lines still buffered.
    EXPECT_GT(so_far.size(), 100'000u);
    EXPECT_TRUE(so_far.starts_with("0 tone 30000 3\n5149143 tone 30000 3\n"));

    run.host->finish(end_of([&] { run.pc.end_program(); }));
    const std::string all = read_file(trace);
    // finish may only append: what was on disk during the run must stay as the beginning of the
    // file.
    EXPECT_TRUE(all.starts_with(so_far));
    // The time of the silence is left open, but the end line must carry the host's final clock.
    EXPECT_TRUE(all.ends_with(" silence\n" + std::to_string(run.host->now_ns()) + " end normal\n"))
        << all.substr(all.size() - 100);
    EXPECT_TRUE(run.host->outputs_ok());
}

struct FailureCase {
    const char* name;
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
    // Points one output at a place that cannot be written; it runs before the host exists.
    std::function<void(OutputPaths&, const fs::path& dir)> ask;
    bool at_start;  // found before the run begins
    // Only a part of the expected report, since the scratch directory's full path differs.
    const char* message;
};

class OutputFailures : public HeadlessOutputs, public ::testing::WithParamInterface<FailureCase> {};

// Stderr is captured in two stretches, around construction and around finish, to tell when a
// failure was noticed as well as what was said.
TEST_P(OutputFailures, AreReportedWithTheReasonAndMakeOutputsNotOk) {
    OutputPaths paths;
    fs::create_directory(dir_ / "sub");
    GetParam().ask(paths, dir_);
    ::testing::internal::CaptureStderr();
    OutputsPc run("", {}, paths);
    const bool ok_at_start = run.host->outputs_ok();
    const std::string err_at_start = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    run.host->finish(ProgramEnd{EndReason::Normal, ""});
    const std::string err_at_end = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(ok_at_start, !GetParam().at_start);
    EXPECT_FALSE(run.host->outputs_ok());
    const std::string& err = GetParam().at_start ? err_at_start : err_at_end;
    EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
    // Each bool counts as 1, so the sum is 1 only if exactly one stretch printed something. A
    // problem found at the start must not be reported again by finish.
    EXPECT_EQ(err_at_start.empty() + err_at_end.empty(), 1) << err_at_start << err_at_end;
    EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));  // written through, never replaced
}

// The first four cases name a missing directory or a directory itself, which shows before the run
// even for pictures written at its end. The last four use /dev/full, which opens normally but
// fails every write with "no space left", so they surface only in finish.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFailures,
    ::testing::Values(
        FailureCase{"ScreenshotIntoAMissingDirectory",
                    [](OutputPaths& c, const fs::path& d) {
                        path_of(c, Output::Screenshot) = (d / "none" / "s.png").string();
                    },
                    true, "cannot write the screenshot to '"},
        FailureCase{
            "PixelsOverADirectory",
            [](OutputPaths& c, const fs::path& d) { path_of(c, Output::Pixels) = (d / "sub").string(); },
            true, "cannot write the pixels to '"},
        FailureCase{
            "TextOverADirectory",
            [](OutputPaths& c, const fs::path& d) { path_of(c, Output::Text) = (d / "sub").string(); }, true,
            "sub': is a directory"},
        FailureCase{"TraceIntoAMissingDirectory",
                    [](OutputPaths& c, const fs::path& d) {
                        path_of(c, Output::Trace) = (d / "none" / "t.txt").string();
                    },
                    true, "t.txt': no such directory"},
        FailureCase{"ScreenshotOnAFullDisk",
                    [](OutputPaths& c, const fs::path&) { path_of(c, Output::Screenshot) = "/dev/full"; },
                    false, "cannot write the screenshot to '/dev/full': disk full"},
        FailureCase{"PixelsOnAFullDisk",
                    [](OutputPaths& c, const fs::path&) { path_of(c, Output::Pixels) = "/dev/full"; }, false,
                    "cannot write the pixels to '/dev/full': disk full"},
        FailureCase{"TextOnAFullDisk",
                    [](OutputPaths& c, const fs::path&) { path_of(c, Output::Text) = "/dev/full"; }, false,
                    "cannot write the screen text to '/dev/full': disk full"},
        FailureCase{"TraceOnAFullDisk",
                    [](OutputPaths& c, const fs::path&) { path_of(c, Output::Trace) = "/dev/full"; }, false,
                    "cannot write the trace to '/dev/full': disk full"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// A run that ends while the line editor waits (script used up, stop time) saves the screen as it is then,
// editing mark included; the text rows still read the characters under it.
class EndInsideTheLineEditor : public HeadlessOutputs, public ::testing::WithParamInterface<bool> {};

// Both variants type 12 and step left onto the 2, leaving input_number waiting. It never returns a
// number; the ProgramEnd it throws goes to finish.
TEST_P(EndInsideTheLineEditor, KeepsTheEditingMarkInThePictures) {
    const bool by_stop_time = GetParam();
    HeadlessConfig config;
    OutputPaths paths;
    const std::string pixels = path_of(paths, Output::Pixels) = path("pixels.pgm");
    const std::string text = path_of(paths, Output::Text) = path("text.txt");
    // Two seconds falls before the Enter scripted at 5000 ms, so the stop time ends the run while
    // a key is still to come.
    if (by_stop_time) config.stop_at_ns = 2'000'000'000;
    OutputsPc run(by_stop_time ? "0 \"12\" Left\n5000 Enter\n" : "0 \"12\" Left\n", config, paths);
    run.pc.set_graphics_mode();
    const ProgramEnd end = end_of([&] { run.pc.input_number("? "); });
    EXPECT_EQ(end.reason, by_stop_time ? EndReason::Stop : EndReason::Script);
    run.host->finish(end);

    // The mark sits on the "2" in column 4: its lower half inverted, colour 3 <-> 0.
    const std::string pgm = read_file(pixels);
    const std::string header = "P5\n320 200\n3\n";
    // The header is 13 bytes and each pixel one byte, 64013 in all. This must be an ASSERT,
    // because the lookups below index into the string.
    ASSERT_EQ(pgm.size(), header.size() + 320u * 200u);
    // Rows follow one another without padding: x 24, y 4 is byte 13 + 4 * 320 + 24 = 1317.
    const auto pixel = [&](int x, int y) {
        return pgm[header.size() + static_cast<std::size_t>(y * 320 + x)];
    };
    // A second screen with the same text and no editor supplies the plain glyph to compare with.
    Screen unmarked;
    unmarked.set_graphics_mode();
    unmarked.print_item("? 12");
    for (int dy = 0; dy < 8; ++dy) {
        for (int dx = 0; dx < 8; ++dx) {
            // Column 4 counts from one, so three cells of 8 pixels precede it and x runs from 24
            // to 31.
            const int x = 3 * 8 + dx;
            const int expected = dy >= 4 ? 3 - unmarked.pixel(x, dy) : unmarked.pixel(x, dy);
            EXPECT_EQ(pixel(x, dy), expected) << dx << "," << dy;
        }
    }
    // The mark changes pixels only, and the row is written without trailing blanks.
    EXPECT_EQ(read_file(text).substr(0, 5), "? 12\n");
}

INSTANTIATE_TEST_SUITE_P(Ends, EndInsideTheLineEditor, ::testing::Bool(), [](const auto& case_info) {
    return case_info.param ? "AtTheStopTime" : "WhenTheScriptIsUsedUp";
});

}  // namespace
}  // namespace warptrail
