// SPDX-License-Identifier: MIT
// The real PC with the random numbers chosen by the test: every Platform call goes on to the PC, except that
// random_unit hands out the test's values, one each, and counts are tallied. A draw beyond them fails the
// test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace warptrail {

// Sits between a routine and another Platform, answering random_unit from its own queue so that
// the inner object's generator is never asked through it. The other calls reach the inner object
// with arguments and results unchanged, and delay_count is tallied on the way. After a run,
// draws_left and counts tell how many values remain unused and how many counts were made.
class FedDraws final : public Platform {
  public:
    // Keeps a reference to inner, which must outlive this object, but owns its queue of draws.
    FedDraws(Platform& inner, std::deque<float> draws) : inner_(inner), draws_(std::move(draws)) {}

    // Zero means that the values were used up, not that they sufficed: an extra draw also leaves
    // zero and shows up as a recorded failure.
    std::size_t draws_left() const { return draws_.size(); }
    int counts() const { return counts_; }

    // With draws 0.5 and 0.25, the first two calls return those in order; the third records a
    // failure and returns 0.
    float random_unit() override {
        if (draws_.empty()) {
            // ADD_FAILURE does not stop the test, so the routine runs on with zeros. The flag is
            // never reset, which limits a routine that keeps drawing to one report per object.
            if (!overdrawn_) ADD_FAILURE() << "a random number was drawn beyond the ones the test gave";
            overdrawn_ = true;
            return 0.0f;
        }
        const float draw = draws_.front();
        draws_.pop_front();
        return draw;
    }
    void delay_count() override {
        ++counts_;
        // Passed on as well as counted, so the inner object still does its own work for each
        // count.
        inner_.delay_count();
    }

    void set_text_mode() override { inner_.set_text_mode(); }
    void set_graphics_mode() override { inner_.set_graphics_mode(); }
    void set_colors(int background, int palette) override { inner_.set_colors(background, palette); }
    void clear_screen() override { inner_.clear_screen(); }
    void locate(int row, int column) override { inner_.locate(row, column); }
    void print_text(std::string_view text, bool line_end) override { inner_.print_text(text, line_end); }
    void print_number(float value, bool line_end) override { inner_.print_number(value, line_end); }
    float input_number(std::string_view prompt) override { return inner_.input_number(prompt); }
    std::string input_text(std::string_view prompt) override { return inner_.input_text(prompt); }
    [[noreturn]] void end_program() override {
        // An exception thrown by the inner call travels through here to the caller unchanged.
        inner_.end_program();
        std::abort();  // not reached; the compiler does not carry [[noreturn]] through a virtual call
    }
    void draw_line(int x1, int y1, int x2, int y2, int color) override {
        inner_.draw_line(x1, y1, x2, y2, color);
    }
    void draw_box(int x1, int y1, int x2, int y2, int color) override {
        inner_.draw_box(x1, y1, x2, y2, color);
    }
    void fill_box(int x1, int y1, int x2, int y2, int color) override {
        inner_.fill_box(x1, y1, x2, y2, color);
    }
    void set_pixel(int x, int y, int color) override { inner_.set_pixel(x, y, color); }
    int read_pixel(int x, int y) override { return inner_.read_pixel(x, y); }
    void draw_arc(int cx, int cy, int radius, int color, std::optional<float> start_rad,
                  std::optional<float> end_rad, std::optional<float> aspect) override {
        inner_.draw_arc(cx, cy, radius, color, start_rad, end_rad, aspect);
    }
    void capture_sprite(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) override {
        // The span refers to the caller's memory, so whatever the inner object captures lands
        // there directly, without a copy here.
        inner_.capture_sprite(x1, y1, x2, y2, buffer);
    }
    void put_sprite(std::span<const std::uint8_t> buffer, int x, int y, Place place, PutMode mode) override {
        inner_.put_sprite(buffer, x, y, place, mode);
    }
    std::string read_key() override { return inner_.read_key(); }
    void flush_keyboard() override { inner_.flush_keyboard(); }
    void play_tone(int freq_hz, float duration_ticks) override { inner_.play_tone(freq_hz, duration_ticks); }
    void play_melody(std::string_view melody) override { inner_.play_melody(melody); }
    std::string time_of_day() override { return inner_.time_of_day(); }
    // Seeds the inner object alone; the values waiting in draws_ and their order stay the same.
    void seed_random(int seed) override { inner_.seed_random(seed); }

  private:
    Platform& inner_;
    std::deque<float> draws_;
    int counts_ = 0;
    bool overdrawn_ = false;
};

}  // namespace warptrail
