// SPDX-License-Identifier: MIT
// What exact pixels would cost on the wire: a picture of play (a scripted headless game stopped in its first
// round) encoded by libchafa with the sixel and kitty graphics protocols, as a terminal backend drawing
// pixels would have to send it again at every change. The figures behind docs/terminal.md's choice of text
// cells.
//
// Usage: bench_terminal_pixels SCRIPT [--stop-at MS] [--pictures-per-s N]
#include <chafa.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "backends/headless/headless_host.h"
#include "pc/pc.h"
#include "pc/picture.h"
#include "runner/run_program.h"

namespace {

// One row of the table in main. The size in pixels follows from the cells: 40x13 cells of 8x16
// make 320x208. The label spells that size out by hand, so a change of cols or rows needs a change
// there too.
struct Encoding {
    const char* label;
    const char* term;  // the terminal libchafa is told it draws for
    ChafaPixelMode mode;
    int cols, rows;  // cells of 8x16 pixels the picture takes
};

// Gives the length of the text libchafa would have a terminal receive for one whole picture;
// nothing is sent to a terminal. The pixels must be width * height * 4 bytes, row after row with
// no padding, as the row stride of width * 4 tells libchafa.
std::size_t encoded_bytes(const Encoding& encoding, const std::vector<std::uint8_t>& rgba, int width,
                          int height) {
    const std::string term = std::string("TERM=") + encoding.term;
    // An environment of TERM alone, ended by a null as libchafa expects, so the terminal the bench
    // is started from has no say in the sequences chosen. The entry points into term, which
    // therefore has to outlive the detection.
    gchar* envp[] = {const_cast<gchar*>(term.c_str()), nullptr};
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_pixel_mode(config, encoding.mode);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    // With a pixel protocol the cell size times the canvas size in cells sets how many pixels are
    // encoded, so both are given before the canvas is made from the config.
    chafa_canvas_config_set_cell_geometry(config, 8, 16);
    chafa_canvas_config_set_geometry(config, encoding.cols, encoding.rows);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height,
                                 width * 4);
    GString* printed = chafa_canvas_print(canvas, info);
    // Read before the string is freed, since TRUE frees its characters as well.
    const std::size_t bytes = printed->len;
    g_string_free(printed, TRUE);
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    chafa_term_info_unref(info);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace warptrail;
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_terminal_pixels SCRIPT [--stop-at MS] [--pictures-per-s N]\n");
        return 2;
    }
    double stop_ms = 7500.0;
    double pictures_per_s = 16.0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--stop-at") {
            stop_ms = std::atof(argv[i + 1]);
        } else if (option == "--pictures-per-s") {
            pictures_per_s = std::atof(argv[i + 1]);
        } else {
            std::fprintf(stderr, "bench_terminal_pixels: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = parse_script(text);
    if (!std::holds_alternative<std::vector<ScriptEvent>>(parsed)) {
        std::fprintf(stderr, "bench_terminal_pixels: cannot read the script %s\n", argv[1]);
        return 1;
    }
    HeadlessConfig config;
    // Milliseconds to nanoseconds of the game's virtual time: the default 7500 becomes
    // 7,500,000,000.
    config.stop_at_ns = static_cast<std::int64_t>(stop_ms * 1e6);
    HeadlessHost host(config, std::get<std::vector<ScriptEvent>>(std::move(parsed)));
    Image picture;
    RunHooks hooks;
    hooks.report_end = false;
    // The screen is rendered inside the hook, while the machine is at hand; the picture is a value
    // of its own and outlasts the run.
    hooks.ended = [&](const Pc& pc, const ProgramEnd&) { picture = render(pc.screen()); };
    run_program(host, hooks);

    std::vector<std::uint8_t> rgba;
    rgba.reserve(picture.pixels.size() * 4);
    // Each pixel gains an alpha of 255 (opaque), because the encoder is told to expect four bytes
    // a pixel.
    for (const Rgb& p : picture.pixels) rgba.insert(rgba.end(), {p.r, p.g, p.b, 255});

    const Encoding encodings[] = {
        {"sixel, 320x208 pixels (40x13 cells of 8x16)", "mlterm", CHAFA_PIXEL_MODE_SIXELS, 40, 13},
        {"sixel, 1280x800 pixels (160x50 cells of 8x16)", "mlterm", CHAFA_PIXEL_MODE_SIXELS, 160, 50},
        {"kitty, 320x208 pixels", "xterm-kitty", CHAFA_PIXEL_MODE_KITTY, 40, 13},
        {"kitty, 1280x800 pixels", "xterm-kitty", CHAFA_PIXEL_MODE_KITTY, 160, 50},
    };
    std::printf(
        "a picture of play (%.0f ms into the script) through libchafa %d.%d.%d, at %.0f pictures a second "
        "(one a step at skill 3):\n",
        stop_ms, CHAFA_MAJOR_VERSION, CHAFA_MINOR_VERSION, CHAFA_MICRO_VERSION, pictures_per_s);
    for (const Encoding& encoding : encodings) {
        const std::size_t bytes = encoded_bytes(encoding, rgba, picture.width, picture.height);
        // KB here is 1000 bytes: 50,000 bytes a picture at 16 pictures a second would print as 800
        // KB/s.
        std::printf("  %-48s %8zu bytes a picture, %9.0f KB/s\n", encoding.label, bytes,
                    static_cast<double>(bytes) * pictures_per_s / 1000.0);
    }
    return 0;
}
