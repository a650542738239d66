// SPDX-License-Identifier: MIT
// A recording Platform for checks of single routines: random numbers and pixel colours are whatever the test
// hands it, and every call is written to a log ("tone 287 0.5", "arc 40 27 14 2 6 0.72").
#pragma once

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pc/errors.h"
#include "platform/platform.h"

namespace warptrail {

// Stands in for the real platform so that one game routine can run without a screen, keyboard or
// sound. Drawing, text, sound and setup calls change nothing but the log, where note() adds one
// line per call in call order. Answers come from members the test fills beforehand: queued random
// numbers and keys, and a function for pixel colours. Reads of pixels, keys, random numbers and
// the time leave no log line, and waits are only counted.
class FakePlatform final : public Platform {
  public:
    std::deque<float> randoms;  // random_unit hands these out, then 0
    // The default answers 0 for any coordinates, off-screen ones included. An empty function here
    // would make read_pixel throw std::bad_function_call.
    std::function<int(int, int)> pixel = [](int, int) { return 0; };
    std::deque<std::string> keys;  // read_key hands these out, then ""
    std::vector<std::string> log;
    int counts = 0;  // delay_count calls

    void set_text_mode() override { note("text_mode"); }
    void set_graphics_mode() override { note("graphics_mode"); }
    void set_colors(int b, int p) override { note("colors", b, p); }
    void clear_screen() override { note("clear"); }
    void locate(int r, int c) override { note("locate", r, c); }
    // The bool is logged as a digit: "GO" with true gives "text GO 1".
    void print_text(std::string_view t, bool e) override { note("text", std::string(t), e); }
    void print_number(float v, bool e) override { note("number", v, e); }
    float input_number(std::string_view p) override {
        note("input_number", std::string(p));
        return 0.0f;
    }
    std::string input_text(std::string_view p) override {
        note("input_text", std::string(p));
        return "";
    }
    // Must not return, so it leaves by exception; a test that reaches it has to catch ProgramEnd.
    [[noreturn]] void end_program() override { throw ProgramEnd{EndReason::Normal, ""}; }
    void draw_line(int a, int b, int c, int d, int k) override { note("line", a, b, c, d, k); }
    void draw_box(int a, int b, int c, int d, int k) override { note("box", a, b, c, d, k); }
    void fill_box(int a, int b, int c, int d, int k) override { note("fill", a, b, c, d, k); }
    void set_pixel(int x, int y, int k) override { note("pset", x, y, k); }
    int read_pixel(int x, int y) override { return pixel(x, y); }
    void draw_arc(int cx, int cy, int r, int k, std::optional<float> s, std::optional<float> e,
                  std::optional<float> a) override {
        // An omitted optional is logged as -1, so the log can't tell it from a -1 that was passed.
        note("arc", cx, cy, r, k, s.value_or(-1.0f), e.value_or(-1.0f), a.value_or(-1.0f));
    }
    void capture_sprite(int a, int b, int c, int d, std::span<std::uint8_t> buf) override {
        // Only the buffer's size is logged; its bytes stay as the caller left them.
        note("capture", a, b, c, d, buf.size());
    }
    void put_sprite(std::span<const std::uint8_t>, int x, int y, Place p, PutMode m) override {
        note("put", x, y, p == Place::Relative ? "relative" : "absolute", static_cast<int>(m));
    }
    std::string read_key() override {
        if (keys.empty()) return "";
        std::string k = keys.front();
        keys.pop_front();
        return k;
    }
    // Leaves the queue alone: keys still waiting are returned by later read_key calls.
    void flush_keyboard() override { note("flush"); }
    void play_tone(int f, float d) override { note("tone", f, d); }
    void play_melody(std::string_view m) override { note("melody", std::string(m)); }
    std::string time_of_day() override { return "12:00:07"; }
    float random_unit() override {
        if (randoms.empty()) return 0.0f;
        const float r = randoms.front();
        randoms.pop_front();
        return r;
    }
    void seed_random(int s) override { note("seed", s); }
    void delay_count() override { ++counts; }

    // The log without the entries whose first word is one of these.
    std::vector<std::string> log_without(const std::vector<std::string>& kinds) const {
        std::vector<std::string> out;
        for (const std::string& line : log) {
            // Without a space, find gives npos and the whole line is the kind, as for "clear".
            // Kinds match as whole words, so "text" does not drop "text_mode".
            const std::string kind = line.substr(0, line.find(' '));
            bool skip = false;
            for (const std::string& k : kinds) skip = skip || k == kind;
            if (!skip) out.push_back(line);
        }
        return out;
    }

  private:
    template <typename... Args>
    void note(const char* kind, const Args&... args) {
        // Default stream formatting keeps six significant digits, so 0.8333333f is logged as
        // 0.833333.
        std::ostringstream out;
        out << kind;
        ((out << ' ' << args), ...);
        log.push_back(out.str());
    }
};

}  // namespace warptrail
