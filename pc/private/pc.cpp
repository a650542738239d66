// SPDX-License-Identifier: MIT
#include "pc/pc.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace warptrail {

namespace {
// A chain of counts that falls this far behind its deadlines (the process was stopped, the machine was
// busy) starts afresh instead of rushing to catch up.
constexpr std::int64_t kCountCatchUpLimitNs = 50'000'000;
}  // namespace

Pc::Pc(Host& host) : host_(host) { host_.connect(*this, screen_); }

template <typename F>
decltype(auto) Pc::run(Op op, F&& body) {
    clock_.begin_operation();
    return run_begun(op, std::forward<F>(body));
}

template <auto Begun, typename... Args>
[[gnu::noinline]] decltype(auto) Pc::begin_on_host_then(Args... args) {
    clock_.begin_on_host();
    return (this->*Begun)(args...);
}

template <typename F>
[[gnu::always_inline]] inline decltype(auto) Pc::run_begun(Op op, F&& body) {
    ++calls_;
    // Looked at before it is stored: most operations find it false already.
    if (op != Op::ReadKey && last_was_empty_read_) last_was_empty_read_ = false;
    try {
        return std::forward<F>(body)();
    } catch (const FatalError& error) {
        fatal(error.kind, op);
    } catch (const BreakError&) {
        user_break();
    }
}

template <typename... Ints>
void Pc::check_int16(Ints... values) {
    // Shifted up by 32768, every 16-bit value is at most 0xFFFF and every other one more, unsigned; or'ed
    // together, the arguments are all checked with one comparison.
    if (((static_cast<unsigned>(values) + 32768u) | ...) > 0xFFFFu) throw FatalError{FatalKind::Overflow};
}

void Pc::fatal(FatalKind kind, Op op) {
    char location[16];
    std::snprintf(location, sizeof location, "%04X:%04X", static_cast<unsigned>(op), calls_ & 0xFFFFu);
    const std::string message = std::string(message_of(kind)) + " at address " + location;
    if (screen_.cursor_col() != 1) screen_.line_end();
    for (char c : message) screen_.put_char(static_cast<std::uint8_t>(c));
    screen_.line_end();
    speaker_.silence();
    throw ProgramEnd{EndReason::Fatal, message};
}

void Pc::user_break() {
    screen_.line_end();
    for (char c : std::string_view("*Break*")) screen_.put_char(static_cast<std::uint8_t>(c));
    screen_.line_end();
    speaker_.silence();
    throw ProgramEnd{EndReason::Break, "*Break*"};
}

// ---- Screen modes, text output and line input ----

void Pc::set_text_mode() {
    run(Op::SetTextMode, [&] { screen_.set_text_mode(); });
}

void Pc::set_graphics_mode() {
    run(Op::SetGraphicsMode, [&] { screen_.set_graphics_mode(); });
}

void Pc::set_colors(int background, int palette) {
    run(Op::SetColors, [&] {
        check_int16(background);
        check_int16(palette);
        screen_.set_colors(background, palette);
    });
}

void Pc::clear_screen() {
    run(Op::ClearScreen, [&] { screen_.clear(); });
}

void Pc::locate(int row, int column) {
    run(Op::Locate, [&] {
        check_int16(row);
        check_int16(column);
        screen_.locate(row, column);
    });
}

void Pc::print_text(std::string_view text, bool line_end) {
    run(Op::PrintText, [&] {
        screen_.print_item(text);
        if (line_end) screen_.line_end();
    });
}

void Pc::print_number(float value, bool line_end) {
    run(Op::PrintNumber, [&] {
        screen_.print_number(value);
        if (line_end) screen_.line_end();
    });
}

float Pc::input_number(std::string_view prompt) {
    return run(Op::InputNumber, [&] {
        counting_ = false;
        return warptrail::input_number(screen_, *this, prompt);
    });
}

std::string Pc::input_text(std::string_view prompt) {
    return run(Op::InputText, [&] {
        counting_ = false;
        return warptrail::input_text(screen_, *this, prompt);
    });
}

void Pc::end_program() {
    run(Op::EndProgram, [&] {
        screen_.line_end();
        // The program started in the 80-column text mode; any other mode is replaced by it (which clears).
        if (screen_.mode() != Mode::Text) screen_.set_text_mode();
        speaker_.silence();
    });
    throw ProgramEnd{EndReason::Normal, ""};
}

// ---- Graphics primitives ----

// A line of one point (the crash's 1,600 sparks a round): its second end is its first. Apart from the longer
// lines, which call the line walk: on its own the point saves no registers.
[[gnu::always_inline]] inline void Pc::draw_point_begun(int x, int y, int color) {
    run_begun(
        Op::DrawLine, [&]() __attribute__((always_inline)) {
            check_int16(x, y, color);
            graphics_.draw_point(x, y, color);
        });
}

[[gnu::noinline]] void Pc::draw_segment_begun(int x1, int y1, int x2, int y2, int color) {
    run_begun(
        Op::DrawLine, [&]() __attribute__((always_inline)) {
            check_int16(x1, y1, x2, y2, color);
            graphics_.draw_line(x1, y1, x2, y2, color);
        });
}

[[gnu::always_inline]] inline void Pc::draw_line_begun(int x1, int y1, int x2, int y2, int color) {
    if (x1 == x2 && y1 == y2) return draw_point_begun(x1, y1, color);
    draw_segment_begun(x1, y1, x2, y2, color);
}

void Pc::draw_line(int x1, int y1, int x2, int y2, int color) {
    if (!clock_.quiet()) return begin_on_host_then<&Pc::draw_line_begun>(x1, y1, x2, y2, color);
    draw_line_begun(x1, y1, x2, y2, color);
}

[[gnu::always_inline]] inline void Pc::draw_box_begun(int x1, int y1, int x2, int y2, int color) {
    run_begun(
        Op::DrawBox, [&]() __attribute__((always_inline)) {
            check_int16(x1, y1, x2, y2, color);
            graphics_.draw_box(x1, y1, x2, y2, color);
        });
}

void Pc::draw_box(int x1, int y1, int x2, int y2, int color) {
    if (!clock_.quiet()) return begin_on_host_then<&Pc::draw_box_begun>(x1, y1, x2, y2, color);
    draw_box_begun(x1, y1, x2, y2, color);
}

void Pc::fill_box(int x1, int y1, int x2, int y2, int color) {
    run(Op::FillBox, [&] {
        check_int16(x1, y1, x2, y2, color);
        graphics_.fill_box(x1, y1, x2, y2, color);
    });
}

void Pc::set_pixel(int x, int y, int color) {
    run(Op::SetPixel, [&] {
        check_int16(x, y, color);
        graphics_.set_pixel(x, y, color);
    });
}

int Pc::read_pixel(int x, int y) {
    return run(Op::ReadPixel, [&] {
        check_int16(x);
        check_int16(y);
        return graphics_.read_pixel(x, y);
    });
}

void Pc::draw_arc(int cx, int cy, int radius, int color, std::optional<float> start_rad,
                  std::optional<float> end_rad, std::optional<float> aspect) {
    run(Op::DrawArc, [&] {
        check_int16(cx, cy, radius, color);
        graphics_.draw_arc(cx, cy, radius, color, start_rad, end_rad, aspect);
    });
}

void Pc::capture_sprite(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) {
    run(Op::CaptureSprite, [&] {
        check_int16(x1, y1, x2, y2);
        graphics_.capture_sprite(x1, y1, x2, y2, buffer);
    });
}

void Pc::put_sprite(std::span<const std::uint8_t> buffer, int x, int y, Place place, PutMode mode) {
    run(Op::PutSprite, [&] {
        check_int16(x);
        check_int16(y);
        graphics_.put_sprite(buffer, x, y, place, mode);
    });
}

// ---- Keyboard, speaker, clock, random numbers ----

std::string Pc::read_key() {
    return run(Op::ReadKey, [&]() -> std::string {
        if (keyboard_.take_break()) {
            last_was_empty_read_ = false;
            host_.key_taken(Key{3, 0}, clock_.now_ns());
            return std::string(1, '\x03');
        }
        if (auto key = keyboard_.pop()) {
            last_was_empty_read_ = false;
            host_.key_taken(*key, clock_.now_ns());
            return key_text(*key);
        }
        // A poll loop: the second empty read in a row may sleep until input can have arrived.
        if (last_was_empty_read_) {
            counting_ = false;
            clock_.wait_for_input();
        }
        last_was_empty_read_ = true;
        return std::string();
    });
}

void Pc::flush_keyboard() {
    run(Op::FlushKeyboard, [&] { keyboard_.flush(); });
}

void Pc::play_tone(int freq_hz, float duration_ticks) {
    run(Op::PlayTone, [&] {
        check_int16(freq_hz);
        speaker_.play_tone(freq_hz, duration_ticks);
        if (speaker_.last_call_waited()) counting_ = false;
    });
}

void Pc::play_melody(std::string_view melody) {
    run(Op::PlayMelody, [&] { speaker_.play_melody(melody); });
}

std::string Pc::time_of_day() {
    return run(Op::TimeOfDay, [&] { return time_of_day_text(host_.wall_clock()); });
}

[[gnu::always_inline]] inline float Pc::random_unit_begun() {
    return run_begun(
        Op::RandomUnit, [&]() __attribute__((always_inline)) { return random_.next_unit(); });
}

float Pc::random_unit() {
    if (!clock_.quiet()) return begin_on_host_then<&Pc::random_unit_begun>();
    return random_unit_begun();
}

void Pc::seed_random(int seed) {
    run(Op::SeedRandom, [&] {
        check_int16(seed);
        random_.seed(seed);
    });
}

void Pc::delay_count() {
    run(Op::DelayCount, [&] {
        const std::int64_t now = clock_.now_ns();
        // Counts in a row are timed from the previous count's deadline, so time spent between them (a step's
        // drawing) is absorbed instead of adding up.
        const bool chained = counting_ && now - count_deadline_ns_ < kCountCatchUpLimitNs;
        count_deadline_ns_ = (chained ? count_deadline_ns_ : now) + host_.count_ns();
        while (clock_.now_ns() < count_deadline_ns_) clock_.wait_until(count_deadline_ns_);
        counting_ = true;
    });
}

void Pc::delay_counts(int count, bool flush_each) {
    const std::int64_t count_ns = host_.count_ns();
    while (count > 0) {
        const std::int64_t now = clock_.now_ns();
        // In step: the last count ended at its deadline, so the next k counts begin at now, now + count_ns,
        // ... and end at now + k * count_ns, with nothing in between but the clock (and flushes that find the
        // keyboard empty after the first).
        if (counting_ && now == count_deadline_ns_) {
            const std::int64_t quiet_until = clock_.quiet_until_ns();
            std::int64_t fits = 0;
            if (quiet_until > now) {
                fits =
                    count_ns <= 0 ? count : std::min<std::int64_t>(count, (quiet_until - now - 1) / count_ns);
            }
            if (fits > 0) {
                const auto ops = static_cast<std::uint32_t>(flush_each ? 2 * fits : fits);
                calls_ += ops;
                last_was_empty_read_ = false;
                count_deadline_ns_ = now + fits * count_ns;
                if (count_deadline_ns_ != now) clock_.wait_until(count_deadline_ns_);
                if (flush_each) keyboard_.flush();
                count -= static_cast<int>(fits);
                continue;
            }
        }
        delay_count();
        if (flush_each) flush_keyboard();
        --count;
    }
}

// ---- Input ----

bool Pc::key_pressed(Key key) { return keyboard_.push(key); }

void Pc::break_pressed() {
    speaker_.silence();
    keyboard_.set_break();
}

Key Pc::wait_key() {
    for (;;) {
        if (keyboard_.take_break()) throw BreakError{};
        if (auto key = keyboard_.pop()) {
            host_.key_taken(*key, clock_.now_ns());
            return *key;
        }
        clock_.wait_for_input();
        clock_.begin_operation();
    }
}

void Pc::warn() {
    speaker_.play_tone(1000, 1.0f);
    speaker_.play_tone(500, 1.0f);
}

}  // namespace warptrail
