// SPDX-License-Identifier: MIT
// The PC services the game calls, and nothing else: the game reaches the screen, the keyboard, the speaker,
// the clock and the random numbers only through this interface.
//
// Integer arguments are the PC's 16-bit signed integers; a value outside -32768..32767 is the fatal error
// "Overflow", a value outside an operation's own range is "Illegal function call". A fatal error prints its
// message and ends the program (the call does not return). Colours are the numbers 0..3 of the graphics mode.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace warptrail {

// The colour an operation uses when the caller gives none.
inline constexpr int kDefaultColor = 3;

// How put_sprite combines each image pixel with the screen pixel under it.
enum class PutMode : int { Xor = -1, Copy = 0, Invert = 1, Or = 2, And = 3 };

// Whether a put_sprite position is a screen position or an offset from the reference point.
enum class Place { Absolute, Relative };

class Platform {
  public:
    virtual ~Platform() = default;

    // ---- Screen modes, text output and line input ----

    // 80x25 text screen, cleared to blanks (light grey on black); cursor (1,1).
    virtual void set_text_mode() = 0;
    // 320x200 four-colour screen. From another mode: cleared to colour 0, cursor (1,1), 40 columns, reference
    // point (160,100). Already in graphics mode: nothing at all changes.
    virtual void set_graphics_mode() = 0;
    // Graphics mode only. Shows background mod 16, bright colours when background >= 8, palette by its lowest
    // bit; recolours at once. Either value outside 0..255, or text mode: "Illegal function call".
    virtual void set_colors(int background, int palette) = 0;
    // Blanks all 25 rows, cursor (1,1); in graphics mode also reference point (160,100).
    virtual void clear_screen() = 0;
    // Cursor to (row, column), 1-based. Row outside 1..25 or column outside 1..width: "Illegal function
    // call".
    virtual void locate(int row, int column) = 0;
    // Prints the text as one item at the cursor (moved to the next row first when it does not fit and the
    // cursor is not in column 1), wrapping at the last column; then a line end when asked.
    virtual void print_text(std::string_view text, bool line_end) = 0;
    // Prints the number format of value plus one blank as one item (" 77 ", "-5 ", " .5 ", " 1E+07 ").
    virtual void print_number(float value, bool line_end) = 0;
    // Prints the prompt, reads a line with the line editor and returns it as one number; a line that is not
    // one number prints "?Redo from start" (after "Overflow" when too large) and is asked again.
    virtual float input_number(std::string_view prompt) = 0;
    // As input_number, the line read as one text (quotes, commas and trailing blanks handled).
    virtual std::string input_text(std::string_view prompt) = 0;
    // Normal end: a line end, the text mode of program start back if another mode is on, tones silenced.
    // Does not return.
    [[noreturn]] virtual void end_program() = 0;

    // ---- Graphics primitives (graphics mode only; in text mode each is "Illegal function call") ----

    // Line from (x1,y1) to (x2,y2), ends clamped onto the screen; the reference point becomes (x2,y2)
    // unclamped.
    virtual void draw_line(int x1, int y1, int x2, int y2, int color) = 0;
    // Outline of the rectangle with these corners, corners clamped; reference point (x2,y2) unclamped.
    virtual void draw_box(int x1, int y1, int x2, int y2, int color) = 0;
    // Every pixel of the rectangle, borders included, corners clamped; reference point (x2,y2) unclamped.
    virtual void fill_box(int x1, int y1, int x2, int y2, int color) = 0;
    // Sets the pixel when it is on the screen; off the screen draws nothing. Reference point (x,y) either
    // way.
    virtual void set_pixel(int x, int y, int color) = 0;
    // Colour number 0..3 of the pixel; -1 off the screen (read_pixel(400, 10) is -1). Reference point
    // unchanged.
    virtual int read_pixel(int x, int y) = 0;
    // Arc or circle of the radius around (cx,cy); angles in radians, counterclockwise from the right, a
    // negative angle asks for a radius line at that end, more than a full turn is "Illegal function call".
    // Points off the screen are skipped. Without aspect, vertical offsets are scaled by 213/256. Reference
    // point (cx,cy).
    virtual void draw_arc(int cx, int cy, int radius, int color, std::optional<float> start_rad,
                          std::optional<float> end_rad, std::optional<float> aspect) = 0;
    // Copies the rectangle with these corners (borders included) into buffer; a buffer smaller than
    // 4 + height * ceil(2 * width / 8) bytes is "Illegal function call" and nothing is written.
    virtual void capture_sprite(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) = 0;
    // Combines the captured image with the screen, top-left at the position (relative: reference point plus
    // (x,y)), which becomes the reference point. Bottom-right pixel off the screen: "Illegal function call".
    virtual void put_sprite(std::span<const std::uint8_t> buffer, int x, int y, Place place,
                            PutMode mode) = 0;

    // ---- Keyboard, speaker, clock, random numbers ----

    // Next typed key without waiting: "" when none, one character, or "\0" plus the scan code of an extended
    // key. A pending Ctrl-Break comes back as "\x03".
    virtual std::string read_key() = 0;
    // Discards every key waiting in the keyboard buffer; the break flag is kept.
    virtual void flush_keyboard() = 0;
    // Starts or queues a tone of freq_hz (37 and up) for duration_ticks clock ticks (18.2 a second, below
    // 65536); out of range is "Illegal function call". A length that rounds to 0 fast ticks silences and
    // empties the queue. May wait: foreground mode for every tone, background mode while 256 tones wait.
    virtual void play_tone(int freq_hz, float duration_ticks) = 0;
    // Interprets a melody text; "MB" switches tones to background mode for good. Other commands are refused
    // with "Illegal function call".
    virtual void play_melody(std::string_view melody) = 0;
    // Time of day as "hh:mm:ss", the hundredths rounded into the seconds.
    virtual std::string time_of_day() = 0;
    // Next pseudo-random number, 0 <= r < 1, a multiple of 2^-24.
    virtual float random_unit() = 0;
    // Puts the 16 bits of seed into bits 8..23 of the generator's state; bits 0..7 stay.
    virtual void seed_random(int seed) = 0;
    // One count of the game's counted delay: sleeps to the next count deadline (--count-us each, no drift).
    virtual void delay_count() = 0;
    // count counts in a row (none when count <= 0), each followed by flush_keyboard() when flush_each: the
    // same as making those calls one by one, each still an operation of its own, only cheaper.
    virtual void delay_counts(int count, bool flush_each) {
        for (int i = 0; i < count; ++i) {
            delay_count();
            if (flush_each) flush_keyboard();
        }
    }
};

}  // namespace warptrail
