// SPDX-License-Identifier: MIT
// The animation of a backend that plays in real time comes from a relay around it; around the headless
// backend it must make, byte for byte, the animation the headless backend makes itself.
#include "app/animation_relay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/outputs.h"
#include "backends/headless/headless_host.h"
#include "runner/run_program.h"
#include "tests/support/scratch_dir.h"

namespace warptrail {
namespace {

namespace fs = std::filesystem;

// Runs one script through the headless backend twice, once writing its own animation and once
// wrapped in an AnimationRelay, and compares the two files byte for byte. A second test gives the
// relay a path it cannot write and expects the run to be refused. Both tests share the fixture's
// script and scratch folder.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AnimationRelayRun : public ::testing::Test {
  protected:
    void SetUp() override {
        auto parsed = parse_script(
            "500 Space\n1000 \"3\" Enter\n1500 \"8\" Enter\n2000 \"1\" Enter\n4000 Right\n5500 Down\n7000 "
            "Left\n"
            "60000 \"abc\" Enter\n80000 \"n\"\n");
        ASSERT_TRUE(std::holds_alternative<std::vector<ScriptEvent>>(parsed));
        script_ = std::get<std::vector<ScriptEvent>>(parsed);
    }
    std::string path(const char* name) const { return dir_.file(name); }

    ScratchDir dir_{"animation_relay_test"};
    std::vector<ScriptEvent> script_;
};

// A host that makes no promise of a quiet clock, as a real-time one: every count is waited for on its own.
class CountByCount final : public HostRelay {
  public:
    explicit CountByCount(std::unique_ptr<Host> inner) : HostRelay(*inner), inner_(std::move(inner)) {}

  private:
    std::unique_ptr<Host> inner_;
};

// The headless run's animation (the relay the program stacks, the clock passed over a run of counts at once)
// is the one a host that waits count by count makes of the same keys.
TEST_F(AnimationRelayRun, AroundTheHeadlessBackendMakesTheSameFile) {
    HeadlessConfig config;
    config.stop_at_ns = 12'000'000'000;
    OutputPaths paths;
    paths[static_cast<std::size_t>(Output::Animation)] = path("itself.gif");
    OutputWiring wiring;
    std::unique_ptr<Host> own = build_outputs(std::make_unique<HeadlessHost>(config, script_), paths, wiring);
    RunHooks quiet;
    quiet.report_end = false;
    EXPECT_EQ(run_program(*own, quiet), 0);

    AnimationRelay relay(std::make_unique<CountByCount>(std::make_unique<HeadlessHost>(config, script_)),
                         path("relay.gif"));
    EXPECT_EQ(run_program(relay, quiet), 0);
    const std::string made = read_file(path("relay.gif"));
    EXPECT_GT(made.size(), 1000u);
    EXPECT_TRUE(made == read_file(path("itself.gif")));
}

TEST_F(AnimationRelayRun, AFileThatCannotBeWrittenKeepsTheRunFromStarting) {
    // The folder "none" does not exist, so the file cannot be opened.
    AnimationRelay relay(std::make_unique<HeadlessHost>(HeadlessConfig{}, script_), path("none/relay.gif"));
    EXPECT_FALSE(relay.outputs_ok());
    RunHooks quiet;
    quiet.report_end = false;
    EXPECT_EQ(run_program(relay, quiet), 3);
    // The refused run must leave nothing behind, not even the missing folder.
    EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace warptrail
