// SPDX-License-Identifier: MIT
// Pins whole runs byte for byte: the trace, the text rows and the pixels at the end of the example game, of
// the fuzz corpus replayed and of long random games. Speed work on the PC model and the headless backend must
// leave every one of them as it is; a change here is a change of behaviour, never a matter of speed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "backends/headless/headless_host.h"
#include "bench/random_play.h"
#include "fuzz/headless_game_input.h"
#include "game/game.h"
#include "game/rules.h"
#include "pc/pc.h"
#include "pc/picture.h"
#include "tests/support/program.h"
#include "tests/support/traced_headless.h"

namespace warptrail {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<ScriptEvent> parse_or_fail(const std::string& text) {
    auto parsed = parse_script(text);
    if (auto* error = std::get_if<ScriptError>(&parsed)) {
        ADD_FAILURE() << "script line " << error->line << ": " << error->message;
        return {};
    }
    return std::get<std::vector<ScriptEvent>>(std::move(parsed));
}

// FNV-1a, 64 bits: enough to tell two runs apart, and the same on every machine.
class Fnv final {
  public:
    void add(std::string_view bytes) {
        for (unsigned char c : bytes) hash_ = (hash_ ^ c) * 0x100000001B3ull;
    }
    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

struct RunResult {
    std::vector<std::string> trace;
    std::uint64_t hash = 0;  // trace lines, text rows and pixels together
};

RunResult run(HeadlessConfig config, std::vector<ScriptEvent> script,
              const GameRules& rules = kCurrentRules) {
    TracedHeadless host(std::move(config), std::move(script));
    Fnv fnv;
    {
        Pc pc(host);
        Game game(pc, rules);
        ProgramEnd end;
        try {
            game.run();
        } catch (const ProgramEnd& e) {
            end = e;
        }
        host.finish(end);
        for (const std::string& row : text_rows(pc.screen())) fnv.add(row + "\n");
        const auto& pixels = pc.screen().pixels();
        fnv.add(std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
    }
    RunResult result;
    result.trace = host.trace();
    for (const std::string& line : result.trace) fnv.add(line + "\n");
    result.hash = fnv.value();
    return result;
}

std::string hex(std::uint64_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The example game of the documentation, its trace kept whole beside this test so that a difference shows
// the first line that moved. The rules of both recording formats give the same run: "GAME OVER" staying up
// moves only the score screen, and its keys come long after it, the low tone at its old moment.
TEST(TracePin, ExampleGameTraceIsUnchanged) {
    for (const GameRules& rules : {kFormat1Rules, kCurrentRules}) {
        const RunResult result = run(
            HeadlessConfig{}, parse_or_fail(read_file(source_file("docs/examples/short-game.txt"))), rules);
        std::istringstream expected(read_file(source_file("tests/game/data/short_game_trace.txt")));
        std::size_t line_number = 0;
        for (std::string line; std::getline(expected, line); ++line_number) {
            ASSERT_LT(line_number, result.trace.size()) << "the trace ends early";
            ASSERT_EQ(result.trace[line_number], line) << "line " << line_number + 1;
        }
        EXPECT_EQ(line_number, result.trace.size()) << "the trace goes on longer";
        EXPECT_EQ(hex(result.hash), "fe9413d40e20df8c");
    }
}

// The example game cut short at moments inside long runs of counts and tones (the run ends at the stop time
// itself, inside the wait), and broken into, by the rules of the first recording format (where the score
// screen comes at once after the crash) and by the current ones (where "GAME OVER" stays up first).
TEST(TracePin, ExampleGameCutShort) {
    const std::string script = read_file(source_file("docs/examples/short-game.txt"));
    struct Case {
        const char* name;
        std::int64_t stop_at_ns;  // 0: none
        const char* extra;        // script lines added
        const char* format1_hash;
        const char* hash;
    };
    // clang-format off
    const Case cases[] = {
        {"stop inside the arrow's counts",    2'600'000'123, "",  "77679255837686a5", "77679255837686a5"},
        {"stop inside the crash's counts",   12'900'000'001, "",  "ca4b380bc844e1db", "ca4b380bc844e1db"},
        {"stop inside the score screen",     19'000'000'000, "",  "8287ebe1e4a8f7ee", "8287ebe1e4a8f7ee"},
        {"break inside the arrow's counts",   0, "2700.5 CtrlBreak\n", "2ed014b655748ca8", "2ed014b655748ca8"},
        {"break inside the score screen",     0, "18000 CtrlBreak\n",  "792deb05a670a9b1", "624f82f8253f4e6c"},
        {"keys inside counts and flushes",    0, "2600 \"q\" \"w\"\n3100.25 Up\n18000.5 \"x\"\n23000 \"z\"\n",
                                                  "6b4a5621d669fff9", "6b4a5621d669fff9"},
    };
    // clang-format on
    for (const Case& c : cases) {
        HeadlessConfig config;
        if (c.stop_at_ns != 0) config.stop_at_ns = c.stop_at_ns;
        // The backend puts events in time order, keeping the order of those at the same time.
        std::vector<ScriptEvent> events = parse_or_fail(script);
        for (const ScriptEvent& event : parse_or_fail(c.extra)) events.push_back(event);
        EXPECT_EQ(hex(run(config, events, kFormat1Rules).hash), c.format1_hash) << c.name << ", format 1";
        EXPECT_EQ(hex(run(config, std::move(events)).hash), c.hash) << c.name;
    }
}

TEST(TracePin, FuzzCorpusReplaysUnchanged) {
    struct Case {
        const char* file;
        const char* hash;
    };
    // clang-format off
    const Case cases[] = {
        {"g00", "dc3ac4ac271dd7c9"},
        {"g01", "a14bb8091309b212"},
        {"g02", "20583a85681920e0"},
        {"g03", "f84adabb390e94c5"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string bytes = read_file(source_file(std::string("fuzz/corpus/headless_game/") + c.file));
        HeadlessGameInput input;
        ASSERT_TRUE(decode_headless_game_input(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size(), input))
            << c.file;
        EXPECT_EQ(hex(run(std::move(input.config), std::move(input.script)).hash), c.hash) << c.file;
    }
}

// Long games of the benchmark's random player, with counts of a millisecond (keys land inside runs of
// counts) and of zero length, by the rules of the first recording format and by the current ones.
TEST(TracePin, RandomGamesUnchanged) {
    struct Case {
        std::uint64_t seed;
        std::int64_t key_gap_ns;
        std::int64_t count_ns;
        const char* format1_hash;
        const char* hash;
    };
    // clang-format off
    const Case cases[] = {
        {1, 150'000'000, 1'000'000, "94a39f7108a11338", "a644edbfff4a301e"},
        {2, 150'000'000, 1'000'000, "0cdb2b0f51e64645", "9ee95cdc7a7061c1"},
        {3,  30'000'000, 1'000'000, "e7ef95bb35b0a1d6", "bda19203bae7cc2d"},
        {4, 150'000'000,         0, "04d7354fc51f1a22", "04d7354fc51f1a22"},
        {5, 700'000'000,    37'000, "6521900279105c88", "6521900279105c88"},
    };
    // clang-format on
    for (const Case& c : cases) {
        HeadlessConfig config;
        config.count_ns = c.count_ns;
        const auto script = parse_or_fail(bench::random_play_script(c.seed, c.key_gap_ns, 3000));
        EXPECT_EQ(hex(run(config, script, kFormat1Rules).hash), c.format1_hash)
            << "seed " << c.seed << ", format 1";
        EXPECT_EQ(hex(run(config, script).hash), c.hash) << "seed " << c.seed;
    }
}

}  // namespace
}  // namespace warptrail
