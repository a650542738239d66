// SPDX-License-Identifier: MIT
// Program entry in the browser: the page's backend, then the same program as everywhere else.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "backends/web/web_host.h"
#include "formats/script/script.h"
#include "game/round_watcher.h"
#include "game/texts.h"
#include "runner/exit_status.h"
#include "runner/run_program.h"
#include "text/printable.h"

extern "C" void wt_set_status(const char* text);
extern "C" void wt_round_crashed(double score, double skill);
extern "C" void wt_film_begun();

namespace {

// Options from the page's address, for figures and tests: "trace" hands every tone to the page;
// "clock=HH:MM:SS" (or HH:MM:SS.hh) starts the time of day there, so the game's seed and playfield are those
// of a headless run with the same --clock. The values are read by the program's own readers, as the
// command line's are. (No backslashes in here: the text passes through C strings.)
// clang-format off
EM_JS(int, wt_page_wants_trace, (), { return new URLSearchParams(location.search).has('trace') ? 1 : 0; });
// The clock= value as given; null when there is none.
EM_JS(char*, wt_page_clock, (), {
    var text = new URLSearchParams(location.search).get('clock');
    return text === null ? 0 : stringToNewUTF8(text);
});
// A recording the page was given to replay (the film page's game, fetched before the program starts; or a
// file picked or dropped, kept over the reload that starts the film), as its bytes, one character each; taken
// once. Its length, or -1 when there is none; the bytes then go to a buffer of that length with
// wt_page_copy_replay.
EM_JS(int, wt_page_replay_size, (), {
    var text = Module['warptrailFilm'];
    Module['warptrailFilm'] = null;
    if (typeof text !== 'string') {
        try {
            text = sessionStorage.getItem('warptrail-replay');
            sessionStorage.removeItem('warptrail-replay');
        } catch (e) {
            return -1;
        }
    }
    Module['wtReplayBytes'] = text;
    return text === null ? -1 : text.length;
});
EM_JS(void, wt_page_copy_replay, (char* to), {
    var text = Module['wtReplayBytes'];
    for (var i = 0; i < text.length; i++) HEAPU8[to + i] = text.charCodeAt(i) & 255;
    Module['wtReplayBytes'] = null;
});
// clang-format on

// Tells the page when a round has crashed, with its score and skill: a game played there is finished, the
// page can say how to submit it, and it keeps the rounds' results with the game.
class PageRoundWatcher final : public warptrail::RoundWatcher {
  public:
    void skill_chosen(float skill) override { skill_ = skill; }
    void round_started(float /*background*/, float /*palette*/) override {}
    void stepped(float /*score*/) override {}
    void target_collected() override {}
    void crashed(float score) override { wt_round_crashed(score, skill_); }
    void new_best() override {}
    void initials_typed(std::string_view /*pc_chars*/) override {}

  private:
    float skill_ = 0.0f;
};

}  // namespace

int main() {
    using namespace warptrail;
    RealtimeConfig realtime;
    WebConfig config;
    // A value the page cannot use is said on the page (and on the console) once the page is set up; the run
    // goes on without it.
    std::string problem;
    const auto tell = [&problem](const std::string& text) {
        std::fprintf(stderr, "warptrail: %s\n", text.c_str());
        problem = text;
    };
    config.trace_tones = wt_page_wants_trace() != 0;
    config.yes_no_questions = {std::string(texts::kPlayAgain), std::string(texts::kSameSetup)};
    if (char* text = wt_page_clock()) {
        const std::string value(text);
        std::free(text);
        if (const std::optional<WallClock> clock = parse_clock(value)) {
            realtime.clock = *clock;
        } else {
            tell("bad time of day '" + printable(value) + "' for clock=: expected HH:MM:SS.hh");
        }
    }

    // A film: its keys and end, and the time of day and count its first line carries (they win over the
    // address's, as a recording's own values are what replays it).
    std::optional<ScriptFile> film;
    if (const int size = wt_page_replay_size(); size >= 0) {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        wt_page_copy_replay(bytes.data());
        if (bytes.size() > kMaxScriptBytes) {
            tell("the recording is too large: more than 16 MiB");
        } else if (auto read = read_script(bytes); const auto* bad = std::get_if<ScriptError>(&read)) {
            tell("not a recording: line " + std::to_string(bad->line) + ", column " +
                 std::to_string(bad->column) + ": " + bad->message);
        } else if (const auto& script = std::get<ScriptFile>(read); script.events.empty() && !script.end) {
            // Nothing to play (an empty file, only comments): the game starts as usual.
            tell("not a recording: there are no keys in it; the game starts as usual");
        } else {
            film = std::get<ScriptFile>(std::move(read));
            // A plain script plays at the headless clock unless the address says otherwise, as a replay
            // of it from the command line does.
            if (film->clock) {
                realtime.clock = film->clock;
            } else if (!realtime.clock) {
                realtime.clock = kDefaultClock;
            }
            if (film->count_ns) realtime.count_ns = *film->count_ns;
            config.format = film->rules_format();
        }
    }
    realtime.key_grain_ns = WebBackend::kKeyGrainNs;
    std::string error;
    const std::unique_ptr<RealtimeHost> host = RealtimeHost::open(realtime, WebBackend::maker(config), error);
    if (!host) {
        std::fprintf(stderr, "warptrail: %s\n", printable(error).c_str());
        return kExitUsage;
    }
    host->record_to(WebBackend::page_recorder(host->start_clock(), host->count_ns()));
    if (!problem.empty()) wt_set_status(problem.c_str());
    // A film is not the player's game: the page says nothing of its rounds.
    PageRoundWatcher rounds;
    RunHooks hooks;
    if (film) {
        host->replay(std::move(film->events), film->end);
        wt_film_begun();
    } else {
        hooks.rounds = &rounds;
    }
    return run_program(*host, hooks, rules_of_format(config.format).value_or(kCurrentRules));
}
