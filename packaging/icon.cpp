// SPDX-License-Identifier: MIT
// Writes the program's icon (pc/icon.h) as a PNG file. The build runs it once per icon size.
//
// usage: warptrail_icon SIZE OUT.png   (SIZE 16 to 1024 pixels; the picture is square)
#include "pc/icon.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "pc/picture.h"

int main(int argc, char** argv) {
    using namespace warptrail;
    int size_px = 0;
    const std::string_view size_text = argc == 3 ? argv[1] : "";
    const auto [end, status] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), size_px);
    if (argc != 3 || status != std::errc() || end != size_text.data() + size_text.size() ||
        size_px < kIconMinSizePx || size_px > kIconMaxSizePx) {
        std::fputs("usage: warptrail_icon SIZE OUT.png   (SIZE 16 to 1024)\n", stderr);
        return 2;
    }
    if (!write_png(argv[2], draw_icon(size_px))) {
        std::string shown(argv[2]);
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';  // no control bytes to the terminal
        }
        std::fprintf(stderr, "warptrail_icon: cannot write %s\n", shown.c_str());
        return 1;
    }
    return 0;
}
