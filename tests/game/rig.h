// SPDX-License-Identifier: MIT
// Test rig: the game on the real PC model over the headless backend, with scripts, the screen as text and
// pixels, the trace parsed, and (tests only) single routines run on a prepared state.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/headless/headless_host.h"
#include "game/directions.h"
#include "game/game.h"
#include "game/playfield.h"
#include "game/rules.h"
#include "pc/errors.h"
#include "pc/pc.h"
#include "pc/picture.h"
#include "tests/support/traced_headless.h"

namespace warptrail {

// Test-only access to the game's routines. Lets a test prepare a playfield, name the routine to run next and
// run the driver one routine at a time.
class GameTestAccess final {
  public:
    // The routines the driver can be handed to: every one that names the next, none of the ordinary calls.
    enum class Next {
        StartUp,
        Title,
        Instructions,
        Setup,
        RoundStart,
        FirstKey,
        Entry,
        Step,
        Crash,
        GameOver,
        ScoreScreen,
        PlayAgain,
        SameSetup,
        Exit
    };

    static GameState& state(Game& game) { return game.s_; }
    static std::size_t direction(const Game& game) { return game.direction_; }
    static void run_one(Game& game) { (game.*game.next_)(); }
    static void place_target(Game& game) { game.place_target(); }
    static void hyperspace_jump(Game& game) { game.hyperspace_jump(); }
    static void seed_from_clock(Game& game) { game.seed_from_clock(); }
    static void draw_pointer_arrow(Game& game, Ink ink) { game.draw_pointer_arrow(ink); }

    // A routine the table below does not know is a fault of the rig, never a quiet fallback: the test that
    // meets it fails with the reason.
    static Next next(const Game& game) {
        for (const Row& row : kRoutines) {
            if (game.next_ == row.routine) return row.next;
        }
        throw std::logic_error(
            "the game handed over to a routine the test rig does not know: add it to kRoutines");
    }
    static void set_next(Game& game, Next next) { game.next_ = row_of(next).routine; }
    static std::string_view name(Next next) { return row_of(next).name; }

  private:
    struct Row {
        Next next = Next::StartUp;
        Game::Routine routine = nullptr;
        std::string_view name;
    };
    // The one list of routines: row i holds Next value i, which the check below holds to.
    static constexpr Row kRoutines[] = {
        {Next::StartUp, &Game::start_up, "StartUp"},
        {Next::Title, &Game::title_screen, "Title"},
        {Next::Instructions, &Game::instructions, "Instructions"},
        {Next::Setup, &Game::setup, "Setup"},
        {Next::RoundStart, &Game::round_start, "RoundStart"},
        {Next::FirstKey, &Game::first_key, "FirstKey"},
        {Next::Entry, &Game::direction_entry, "Entry"},
        {Next::Step, &Game::step, "Step"},
        {Next::Crash, &Game::crash, "Crash"},
        {Next::GameOver, &Game::game_over, "GameOver"},
        {Next::ScoreScreen, &Game::score_screen, "ScoreScreen"},
        {Next::PlayAgain, &Game::play_again, "PlayAgain"},
        {Next::SameSetup, &Game::same_setup, "SameSetup"},
        {Next::Exit, &Game::exit_game, "Exit"},
    };
    static const Row& row_of(Next next) { return kRoutines[static_cast<std::size_t>(next)]; }

  public:
    static constexpr bool rows_in_order() {
        for (std::size_t i = 0; i < std::size(kRoutines); ++i) {
            if (static_cast<std::size_t>(kRoutines[i].next) != i) return false;
        }
        return static_cast<std::size_t>(Next::Exit) + 1 == std::size(kRoutines);
    }
};
static_assert(GameTestAccess::rows_in_order(), "kRoutines needs one row per Next value, in the enum's order");

using Next = GameTestAccess::Next;

// Parameterised tests over the direction table show each direction by its name.
inline void PrintTo(const Direction& dir, std::ostream* os) { *os << dir.name; }

inline std::ostream& operator<<(std::ostream& out, Next next) { return out << GameTestAccess::name(next); }

namespace keys {
inline Key ch(char c) { return Key{static_cast<std::uint8_t>(c), 0}; }
inline Key ext(int scan) { return Key{0, static_cast<std::uint8_t>(scan)}; }
inline const Key kEnter{13, 28};
inline const Key kUp = ext(72);
inline const Key kDown = ext(80);
inline const Key kLeft = ext(75);
inline const Key kRight = ext(77);
inline const Key kHome = ext(71);
inline const Key kPgUp = ext(73);
inline const Key kEnd = ext(79);
inline const Key kPgDn = ext(81);
inline const Key kF1 = ext(59);
// The extended key whose scan code steers in the given direction.
inline Key of(const Direction& dir) { return ext(static_cast<int>(dir.code)); }
}  // namespace keys

// Keys at increasing times, one millisecond apart unless told otherwise; the game's waits jump the virtual
// clock to them.
class Script final {
  public:
    static constexpr std::int64_t kMs = 1'000'000;

    Script& key(Key k) {
        t_ += kMs;
        events_.push_back(ScriptEvent{t_, k, false});
        return *this;
    }
    Script& type(std::string_view text) {
        for (char c : text) key(keys::ch(c));
        return *this;
    }
    // A line typed at a question, ended with Enter.
    Script& line(std::string_view text) { return type(text).key(keys::kEnter); }
    // Keys typed a nanosecond apart: they reach the keyboard buffer together, while the game is busy, and are
    // read one by one later (at most 15 fit).
    Script& ahead(const std::vector<Key>& ks) {
        for (const Key& k : ks) events_.push_back(ScriptEvent{++t_, k, false});
        return *this;
    }
    // Events made by hand (keys at measured times).
    static Script of(std::vector<ScriptEvent> events) {
        Script script;
        script.events_ = std::move(events);
        for (const ScriptEvent& e : script.events_) script.t_ = std::max(script.t_, e.at_ns);
        return script;
    }
    // Moves the time of the following keys on to ns (never back).
    Script& at(std::int64_t ns) {
        if (ns > t_) t_ = ns;
        return *this;
    }
    // The three setup answers.
    Script& setup(std::string_view skill, std::string_view background, std::string_view palette) {
        return line(skill).line(background).line(palette);
    }
    const std::vector<ScriptEvent>& events() const { return events_; }

  private:
    std::int64_t t_ = 0;
    std::vector<ScriptEvent> events_;
};

// The pause tone as a trace line shows it.
inline constexpr int kPauseToneHz = static_cast<int>(kPausePitchHz);

struct Tone {
    std::int64_t ns = 0;
    int hz = 0;
    int fast_ticks = 0;
};

inline HeadlessConfig fast_config(int seconds = 7) {
    HeadlessConfig config;
    config.count_ns = 1000;  // a microsecond a count: whole games take no time
    config.clock = WallClock{12, 0, seconds, 0};
    return config;
}

// The game, its PC and the headless host, built in place.
class Rig final {
  public:
    explicit Rig(const Script& script = Script{}, HeadlessConfig config = fast_config(),
                 const GameRules& rules = kCurrentRules)
        : host(std::move(config), script.events()), pc(host), game(pc, rules) {}
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Runs the game until the program ends (normally, or when the script has no key left for a wait).
    ProgramEnd run() {
        try {
            game.run();
        } catch (const ProgramEnd& end) {
            return end;
        }
        return ProgramEnd{};
    }
    // Runs routines until the named one is next (it is not run); false when the program ended first.
    bool run_until(Next stop, int limit = 1'000'000) {
        try {
            for (int i = 0; i < limit && GameTestAccess::next(game) != stop; ++i)
                GameTestAccess::run_one(game);
        } catch (const ProgramEnd& end) {
            ended = end;
            return false;
        }
        return GameTestAccess::next(game) == stop;
    }
    // Runs one step of the direction loop in charge (with the first key or the entry of a turn before it).
    void take_step() {
        for (;;) {
            const Next next = GameTestAccess::next(game);
            if (next != Next::FirstKey && next != Next::Entry && next != Next::Step) return;
            GameTestAccess::run_one(game);
            if (next == Next::Step) return;
        }
    }
    void press(Key k) { pc.key_pressed(k); }
    // After a test draws on the playfield: the reference point back on the square, as the game keeps it.
    void back_to_square() {
        const int x = static_cast<int>(state().player_x);
        const int y = static_cast<int>(state().player_y);
        pc.set_pixel(x, y, pixel(x, y));
    }

    GameState& state() { return GameTestAccess::state(game); }
    Next next() const { return GameTestAccess::next(game); }
    int pixel(int x, int y) const { return pc.screen().pixel(x, y); }
    std::array<std::string, 25> text() const { return text_rows(pc.screen()); }
    std::string row(int r) const { return text()[static_cast<std::size_t>(r - 1)]; }

    std::vector<Tone> tones(std::size_t from = 0) const {
        std::vector<Tone> out;
        const auto& lines = host.trace();
        for (std::size_t i = from; i < lines.size(); ++i) {
            std::istringstream in(lines[i]);
            Tone t;
            std::string kind;
            in >> t.ns >> kind;
            if (kind != "tone") continue;
            in >> t.hz >> t.fast_ticks;
            out.push_back(t);
        }
        return out;
    }
    std::size_t trace_size() const { return host.trace().size(); }

    TracedHeadless host;
    Pc pc;
    Game game;
    ProgramEnd ended;
};

// A bare playfield as a round start leaves it, without spirals, target or arrow: walls, frame, the square at
// (x, y) captured as the sprite and its corner dark, background music on, the step delay 0. The game waits
// for the first key next.
inline void arena(Rig& rig, int x, int y) {
    Pc& pc = rig.pc;
    GameState& s = rig.state();
    pc.set_graphics_mode();
    pc.set_colors(0, 1);
    pc.clear_screen();
    for (const Frame& frame : kFrames)
        pc.draw_box(frame.left, frame.top, frame.right, frame.bottom, color_of(frame.ink));
    pc.play_melody("MB");
    pc.draw_box(x, y, x + 1, y + 1, color_of(Ink::Wall));
    pc.capture_sprite(x, y, x + 1, y + 1, s.square_sprite);
    pc.set_pixel(x, y, color_of(Ink::Background));
    s.player_x = static_cast<float>(x);
    s.player_y = static_cast<float>(y);
    s.pause_pitch = kPausePitchHz;
    s.step_delay = 0.0f;
    s.score = 0.0f;
    s.high_score = 77.0f;
    s.high_initials = "VOR";
    s.background_color = 0.0f;
    s.palette = 1.0f;
    GameTestAccess::set_next(rig.game, Next::FirstKey);
}

// The cell with top-left pixel (x, y): its four colour numbers, top-left, top-right, bottom-left,
// bottom-right.
inline std::array<int, 4> cell(const Rig& rig, int x, int y) {
    return {rig.pixel(x, y), rig.pixel(x + 1, y), rig.pixel(x, y + 1), rig.pixel(x + 1, y + 1)};
}

}  // namespace warptrail
