// SPDX-License-Identifier: MIT
// The PC as the game sees it: every platform operation, built from the display, graphics, keyboard, speaker
// and random-number parts, on top of a Host that supplies time, input and output.
#pragma once

#include <cstdint>
#include <string>

#include "pc/graphics.h"
#include "pc/host.h"
#include "pc/host_clock.h"
#include "pc/keyboard.h"
#include "pc/line_input.h"
#include "pc/random.h"
#include "pc/screen.h"
#include "pc/speaker.h"
#include "platform/platform.h"

namespace warptrail {

// Numbers that name each operation in the location of a fatal error message ("... at address 0004:0123":
// the operation, then the number of the call among all platform calls so far).
enum class Op : std::uint16_t {
    SetTextMode = 1,
    SetGraphicsMode,
    SetColors,
    ClearScreen,
    Locate,
    PrintText,
    PrintNumber,
    InputNumber,
    InputText,
    EndProgram,
    DrawLine,
    DrawBox,
    FillBox,
    SetPixel,
    ReadPixel,
    DrawArc,
    CaptureSprite,
    PutSprite,
    ReadKey,
    FlushKeyboard,
    PlayTone,
    PlayMelody,
    TimeOfDay,
    RandomUnit,
    SeedRandom,
    DelayCount,
};

class Pc final : public Platform, public InputSink, private KeySource {
  public:
    explicit Pc(Host& host);

    // Platform
    void set_text_mode() override;
    void set_graphics_mode() override;
    void set_colors(int background, int palette) override;
    void clear_screen() override;
    void locate(int row, int column) override;
    void print_text(std::string_view text, bool line_end) override;
    void print_number(float value, bool line_end) override;
    float input_number(std::string_view prompt) override;
    std::string input_text(std::string_view prompt) override;
    [[noreturn]] void end_program() override;
    void draw_line(int x1, int y1, int x2, int y2, int color) override;
    void draw_box(int x1, int y1, int x2, int y2, int color) override;
    void fill_box(int x1, int y1, int x2, int y2, int color) override;
    void set_pixel(int x, int y, int color) override;
    int read_pixel(int x, int y) override;
    void draw_arc(int cx, int cy, int radius, int color, std::optional<float> start_rad,
                  std::optional<float> end_rad, std::optional<float> aspect) override;
    void capture_sprite(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) override;
    void put_sprite(std::span<const std::uint8_t> buffer, int x, int y, Place place, PutMode mode) override;
    std::string read_key() override;
    void flush_keyboard() override;
    void play_tone(int freq_hz, float duration_ticks) override;
    void play_melody(std::string_view melody) override;
    std::string time_of_day() override;
    float random_unit() override;
    void seed_random(int seed) override;
    void delay_count() override;
    // Where the host promises quiet, a chain of counts in step with its deadlines passes over as many counts
    // as fit before the promise ends with a single wait; the rest go one by one.
    void delay_counts(int count, bool flush_each) override;

    // InputSink
    bool key_pressed(Key key) override;
    void break_pressed() override;

    const Screen& screen() const { return screen_; }
    const Keyboard& keyboard() const { return keyboard_; }
    const Speaker& speaker() const { return speaker_; }
    const Random& random() const { return random_; }

  private:
    // KeySource, for the line editor.
    Key wait_key() override;
    void warn() override;

    // Runs one operation: begins it on the host, then turns a component's FatalError or BreakError into the
    // PC's message and the end of the program.
    template <typename F>
    decltype(auto) run(Op op, F&& body);
    // run() without the begin: the operation has begun already.
    template <typename F>
    decltype(auto) run_begun(Op op, F&& body);
    // The begin on the host, then the operation's begun body. The hot operations pass straight to their body
    // while the host promises quiet and come here only otherwise, so that on their usual way they call
    // nothing and save no registers around a call.
    template <auto Begun, typename... Args>
    decltype(auto) begin_on_host_then(Args... args);
    void draw_line_begun(int x1, int y1, int x2, int y2, int color);
    void draw_point_begun(int x, int y, int color);
    void draw_segment_begun(int x1, int y1, int x2, int y2, int color);
    void draw_box_begun(int x1, int y1, int x2, int y2, int color);
    float random_unit_begun();
    [[noreturn]] void fatal(FatalKind kind, Op op);
    [[noreturn]] void user_break();
    // 16-bit range check of integer arguments ("Overflow").
    template <typename... Ints>
    static void check_int16(Ints... values);

    Host& host_;
    HostClock clock_{host_};
    Screen screen_;
    Graphics graphics_{screen_};
    Keyboard keyboard_;
    Speaker speaker_{clock_, keyboard_};
    Random random_;
    std::uint32_t calls_ = 0;           // platform operations begun so far
    bool last_was_empty_read_ = false;  // the polling rule: two empty read_key calls in a row may wait
    bool counting_ = false;             // the last operation that waited was a count
    std::int64_t count_deadline_ns_ = 0;
};

}  // namespace warptrail
