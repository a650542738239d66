// SPDX-License-Identifier: MIT
#include "backends/terminal/private/cell_picture.h"

#include <algorithm>
#include <array>

#include "pc/font.h"
#include "pc/picture.h"
#include "text/text_codec.h"

namespace warptrail {

namespace {

constexpr int kBlockPx = 2;  // the game's cell: every move, trail and target is one such block
constexpr int kBlocksWide = Screen::kWidthPx / kBlockPx;
constexpr int kBlocksHigh = Screen::kHeightPx / kBlockPx;
constexpr int kTextInk = 3;
constexpr int kTextPaper = 0;
constexpr std::uint8_t kTextModeInk = 7;
constexpr std::uint8_t kTextModePaper = 0;

// What a block or cell keeps when it has more colours than it can show: the one-block target (1) first, then
// the square, trail, walls and text (3), then the spirals and outer frame (2), then the background.
constexpr std::array<int, 4> kRankOfColor{0, 3, 1, 2};

struct Shape {
    CellMapping mapping;
    CellSize cells;
    int blocks_w;  // blocks across one cell
    int blocks_h;
};
// Finest first: mapping_for takes the first that fits.
// clang-format off
constexpr std::array<Shape, 3> kShapes{{
    {CellMapping::HalfBlock,    {160, 50}, 1, 2},
    {CellMapping::Braille,      {80, 25},  2, 4},
    {CellMapping::BrailleShort, {80, 24},  2, 4},
}};

// The character for each set of blocks in the foreground colour; bit (by * blocks_w + bx).
constexpr std::array<char32_t, 4> kHalfBlockChars{U' ', U'▀', U'▄', U'█'};
// Braille dots by block: left column dots 1, 2, 3, 7, right column 4, 5, 6, 8.
constexpr std::array<std::uint8_t, 8> kBrailleDot{0x01, 0x08, 0x02, 0x10, 0x04, 0x20, 0x40, 0x80};
// clang-format on
constexpr char32_t kBrailleBlank = 0x2800;

const Shape& shape_of(CellMapping mapping) {
    return *std::find_if(kShapes.begin(), kShapes.end(),
                         [&](const Shape& s) { return s.mapping == mapping; });
}

char32_t cell_char(CellMapping mapping, unsigned mask) {
    if (mask == 0) return U' ';
    switch (mapping) {
        case CellMapping::HalfBlock:
            return kHalfBlockChars[mask];
        case CellMapping::Braille:
        case CellMapping::BrailleShort: {
            unsigned dots = 0;
            for (unsigned bit = 0; bit < 8; ++bit) {
                if ((mask & (1u << bit)) != 0) dots |= kBrailleDot[bit];
            }
            return kBrailleBlank + dots;
        }
    }
    return U' ';
}

CellPicture blank_picture(CellSize size, Cell fill) {
    CellPicture picture;
    picture.size = size;
    picture.cells.assign(static_cast<std::size_t>(size.cols) * static_cast<std::size_t>(size.rows), fill);
    return picture;
}

Cell& cell_at(CellPicture& picture, int col, int row) {
    return picture.cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(picture.size.cols) +
                         static_cast<std::size_t>(col)];
}

bool text_row_blank(const Screen& screen, int row) {
    for (int col = 1; col <= Screen::kTextCols; ++col) {
        const std::uint8_t c = screen.text_cell(row, col);
        if (c != ' ' && c != 0) return false;
    }
    return screen.edit_mark() == EditMark::None || screen.cursor_row() != row;
}

// The screen's row (1-based) left out when only `rows` of its 25 fit: none when all fit; else the lowest
// blank row above the last, so that the prompt on row 25 stays under the text above it; row 1 when none is
// blank, as if the screen had scrolled.
int text_row_left_out(const Screen& screen, int rows) {
    if (rows >= Screen::kRows) return 0;
    for (int row = Screen::kRows - 1; row >= 1; --row) {
        if (text_row_blank(screen, row)) return row;
    }
    return 1;
}

CellPicture draw_text_screen(const Screen& screen, int rows) {
    CellPicture picture = blank_picture({Screen::kTextCols, rows}, Cell{U' ', kTextModeInk, kTextModePaper});
    picture.paper = kTextModePaper;
    const int left_out = text_row_left_out(screen, rows);
    const auto shown_row = [&](int row) { return left_out != 0 && row > left_out ? row - 2 : row - 1; };
    for (int row = 1; row <= Screen::kRows; ++row) {
        if (row == left_out) continue;
        for (int col = 0; col < Screen::kTextCols; ++col) {
            cell_at(picture, col, shown_row(row)).ch = unicode_of_pc_char(screen.text_cell(row, col + 1));
        }
    }
    if (screen.edit_mark() != EditMark::None && screen.cursor_row() != left_out) {
        picture.cursor = CellPos{screen.cursor_col() - 1, shown_row(screen.cursor_row())};
        picture.insert_cursor = screen.edit_mark() == EditMark::FullCell;
    }
    return picture;
}

using Pixels = std::array<std::uint8_t, Screen::kWidthPx * Screen::kHeightPx>;

// What one 8x8 glyph cell of the graphics screen holds.
enum class GlyphCell : std::uint8_t { Blank, Text, Other };

struct TextLayer {
    std::array<std::array<GlyphCell, Screen::kGraphicsCols>, Screen::kRows> kind{};
    std::array<std::array<std::uint8_t, Screen::kGraphicsCols>, Screen::kRows> code{};
    // Cells shown as text (characters and the blanks between and after them), not as pixels.
    std::array<std::array<bool, Screen::kGraphicsCols>, Screen::kRows> shown_as_text{};
    // The first glyph cell of the run of text each text cell belongs to.
    std::array<std::array<int, Screen::kGraphicsCols>, Screen::kRows> run_start{};
};

// The status row (row 25) lies below the playfield: nothing but its text and the arcs of spirals reaching
// below the frame are there, so a character an arc crossed still reads as that character.
constexpr int kStatusRow = Screen::kRows - 1;

GlyphCell classify(const Pixels& pixels, int row, int col, std::uint8_t& code) {
    Glyph rows{};
    Glyph covered{};
    bool blank = true;
    for (int dy = 0; dy < Screen::kCellPx; ++dy) {
        const std::size_t at =
            static_cast<std::size_t>((row * Screen::kCellPx + dy) * Screen::kWidthPx + col * Screen::kCellPx);
        for (int dx = 0; dx < Screen::kCellPx; ++dx) {
            const std::uint8_t c = pixels[at + static_cast<std::size_t>(dx)];
            const auto bit = static_cast<std::uint8_t>(0x80u >> dx);
            if (c == kTextInk) {
                rows[static_cast<std::size_t>(dy)] |= bit;
                blank = false;
            } else if (c != kTextPaper) {
                if (row != kStatusRow) return GlyphCell::Other;
                covered[static_cast<std::size_t>(dy)] |= bit;
            }
        }
    }
    if (blank) return covered == Glyph{} ? GlyphCell::Blank : GlyphCell::Other;
    const std::optional<std::uint8_t> recognised = recognise_covered_glyph(rows, covered);
    if (!recognised) return GlyphCell::Other;
    code = *recognised;
    return GlyphCell::Text;
}

// Text runs: characters with at most one blank cell between them, so words stay together and columns of
// text further along the row start runs of their own near where they stand in the picture.
TextLayer find_text(const Pixels& pixels) {
    TextLayer layer;
    for (int row = 0; row < Screen::kRows; ++row) {
        auto& kind = layer.kind[static_cast<std::size_t>(row)];
        for (int col = 0; col < Screen::kGraphicsCols; ++col) {
            kind[static_cast<std::size_t>(col)] = classify(
                pixels, row, col, layer.code[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]);
        }
        const auto is_text = [&](int col) {
            return col < Screen::kGraphicsCols && kind[static_cast<std::size_t>(col)] == GlyphCell::Text;
        };
        const auto is_blank = [&](int col) {
            return col < Screen::kGraphicsCols && kind[static_cast<std::size_t>(col)] == GlyphCell::Blank;
        };
        for (int col = 0; col < Screen::kGraphicsCols;) {
            if (!is_text(col)) {
                ++col;
                continue;
            }
            const int start = col;
            int end = col;
            while (is_text(end + 1) || (is_blank(end + 1) && is_text(end + 2)))
                end += is_text(end + 1) ? 1 : 2;
            for (int c = start; c <= end; ++c) {
                layer.shown_as_text[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)] = true;
                layer.run_start[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)] = start;
            }
            col = end + 1;
        }
    }
    return layer;
}

// The editing position after a run of text (the blanks after a prompt, the typed answer) belongs to that
// run; elsewhere it stands at its own cell. Returns the glyph cell the position's run starts at.
int place_edit_cell(TextLayer& layer, int row, int col) {
    const auto r = static_cast<std::size_t>(row);
    const auto at = [](int c) { return static_cast<std::size_t>(c); };
    auto& shown = layer.shown_as_text[r];
    auto& start = layer.run_start[r];
    const auto& kind = layer.kind[r];
    if (shown[at(col)]) return start[at(col)];
    if (kind[at(col)] == GlyphCell::Other) return col;  // pixels under the mark: shown as pixels
    int before = col - 1;
    while (before >= 0 && !shown[at(before)] && kind[at(before)] == GlyphCell::Blank) --before;
    const int owner = before >= 0 && shown[at(before)] ? start[at(before)] : col;
    for (int c = before + 1; c <= col; ++c) {
        shown[at(c)] = true;
        start[at(c)] = owner;
    }
    return owner;
}

int block_color(const Pixels& pixels, int bx, int by) {
    const std::size_t top = static_cast<std::size_t>(by * kBlockPx * Screen::kWidthPx + bx * kBlockPx);
    const std::size_t bottom = top + Screen::kWidthPx;
    int best = pixels[top];
    for (const std::size_t at : {top + 1, bottom, bottom + 1}) {
        const int c = pixels[at];
        if (kRankOfColor[static_cast<std::size_t>(c)] > kRankOfColor[static_cast<std::size_t>(best)])
            best = c;
    }
    return best;
}

// The most important colour of the playfield's cells (inside the frames: x 3-316, y 3-187) under picture
// cell (cx, cy); the background's when it holds none.
int hidden_playfield_color(const Pixels& pixels, const Shape& shape, int cx, int cy) {
    // Blocks wholly inside the frames: x 4-315 and y 4-187 (the frames' pixels are always there).
    constexpr int kFirstBlock = 2;
    constexpr int kLastBlockX = 157;
    constexpr int kLastBlockY = 93;
    int best = kTextPaper;
    for (int by = cy * shape.blocks_h; by < (cy + 1) * shape.blocks_h; ++by) {
        for (int bx = cx * shape.blocks_w; bx < (cx + 1) * shape.blocks_w; ++bx) {
            if (bx < kFirstBlock || bx > kLastBlockX || by < kFirstBlock || by > kLastBlockY) continue;
            const int c = block_color(pixels, bx, by);
            if (kRankOfColor[static_cast<std::size_t>(c)] > kRankOfColor[static_cast<std::size_t>(best)])
                best = c;
        }
    }
    return best;
}

CellPicture draw_graphics_screen(const Screen& screen, CellMapping mapping) {
    const Shape& shape = shape_of(mapping);
    std::array<std::uint8_t, 4> shown{};
    for (int c = 0; c < 4; ++c) shown[static_cast<std::size_t>(c)] = adapter_color(screen, c);

    // The editing mark is drawn into the pixels by inverting colour 3; undone here so the character under it
    // reads as text, and the terminal's own cursor shows the position instead.
    Pixels pixels = screen.pixels();
    const EditMark mark = screen.edit_mark();
    const int mark_row = screen.cursor_row() - 1;
    const int mark_col = screen.cursor_col() - 1;
    if (mark != EditMark::None) {
        const int first_dy = mark == EditMark::FullCell ? 0 : Screen::kCellPx / 2;
        for (int dy = first_dy; dy < Screen::kCellPx; ++dy) {
            for (int dx = 0; dx < Screen::kCellPx; ++dx) {
                pixels[static_cast<std::size_t>((mark_row * Screen::kCellPx + dy) * Screen::kWidthPx +
                                                mark_col * Screen::kCellPx + dx)] ^= kTextInk;
            }
        }
    }
    TextLayer text = find_text(pixels);
    const int mark_run = mark != EditMark::None ? place_edit_cell(text, mark_row, mark_col) : 0;

    CellPicture picture = blank_picture(shape.cells, Cell{U' ', shown[kTextInk], shown[kTextPaper]});
    picture.paper = shown[kTextPaper];
    constexpr int kBlocksPerGlyph = Screen::kCellPx / kBlockPx;
    const int glyph_w = kBlocksPerGlyph / shape.blocks_w;  // cells across one character cell
    const int glyph_h = kBlocksPerGlyph / shape.blocks_h;
    // The picture cell row where a text row's characters go: its top row, or the bottom row for a text row
    // below the picture (the status row in 24 rows).
    const auto text_cell_row = [&](int row) { return std::min(row * glyph_h, shape.cells.rows - 1); };
    for (int cy = 0; cy < shape.cells.rows; ++cy) {
        const int glyph_row = cy / glyph_h;
        for (int cx = 0; cx < shape.cells.cols; ++cx) {
            if (text.shown_as_text[static_cast<std::size_t>(glyph_row)]
                                  [static_cast<std::size_t>(cx / glyph_w)]) {
                continue;  // stays a blank of the text's paper; the characters come below
            }
            std::array<int, 4> count{};
            std::array<int, 8> colors{};
            const int parts = shape.blocks_w * shape.blocks_h;
            for (int by = 0; by < shape.blocks_h; ++by) {
                for (int bx = 0; bx < shape.blocks_w; ++bx) {
                    const int c = block_color(pixels, cx * shape.blocks_w + bx, cy * shape.blocks_h + by);
                    colors[static_cast<std::size_t>(by * shape.blocks_w + bx)] = c;
                    ++count[static_cast<std::size_t>(c)];
                }
            }
            // The most common colour fills the cell (ties to the less important one); the most important of
            // the others is drawn over it, in every part not of the fill colour.
            int fill = 0;
            for (int c = 1; c < 4; ++c) {
                const auto ci = static_cast<std::size_t>(c);
                const auto fi = static_cast<std::size_t>(fill);
                if (count[ci] > count[fi] ||
                    (count[ci] == count[fi] && kRankOfColor[ci] < kRankOfColor[fi])) {
                    fill = c;
                }
            }
            int ink = -1;
            unsigned mask = 0;
            for (int part = 0; part < parts; ++part) {
                const int c = colors[static_cast<std::size_t>(part)];
                if (c == fill) continue;
                mask |= 1u << part;
                if (ink < 0 ||
                    kRankOfColor[static_cast<std::size_t>(c)] > kRankOfColor[static_cast<std::size_t>(ink)]) {
                    ink = c;
                }
            }
            Cell& cell = cell_at(picture, cx, cy);
            cell.ch = cell_char(mapping, mask);
            cell.bg = shown[static_cast<std::size_t>(fill)];
            cell.fg = ink < 0 ? shown[kTextInk] : shown[static_cast<std::size_t>(ink)];
        }
    }

    // Text side by side from where its run begins, on the top row of its character cells; a blank between
    // words is written too, for the text written over the picture's bottom row.
    for (int row = 0; row < Screen::kRows; ++row) {
        const bool over_picture = row * glyph_h >= shape.cells.rows;
        for (int col = 0; col < Screen::kGraphicsCols; ++col) {
            if (!text.shown_as_text[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]) continue;
            const bool is_char =
                text.kind[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] == GlyphCell::Text;
            const int start = text.run_start[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
            const int cx = start * glyph_w + (col - start);
            const int cy = text_cell_row(row);
            const std::uint8_t code = text.code[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
            Cell cell{is_char ? unicode_of_pc_char(code) : U' ', shown[kTextInk], shown[kTextPaper]};
            if (over_picture) {
                // The playfield cells the character hides show in its colours: on the target's colour or a
                // spiral's, or in reverse over the square and trail, so neither hides the other.
                const int under = hidden_playfield_color(pixels, shape, cx, cy);
                if (under == kTextInk) {
                    cell.fg = shown[kTextPaper];
                    cell.bg = shown[kTextInk];
                } else {
                    cell.bg = shown[static_cast<std::size_t>(under)];
                }
            }
            cell_at(picture, cx, cy) = cell;
        }
    }
    if (mark != EditMark::None) {
        picture.cursor = CellPos{mark_run * glyph_w + (mark_col - mark_run), text_cell_row(mark_row)};
        picture.insert_cursor = mark == EditMark::FullCell;
    }
    return picture;
}

}  // namespace

std::optional<CellMapping> mapping_for(CellSize terminal) {
    for (const Shape& shape : kShapes) {
        if (terminal.cols >= shape.cells.cols && terminal.rows >= shape.cells.rows) return shape.mapping;
    }
    return std::nullopt;
}

std::string_view mapping_name(CellMapping mapping) {
    switch (mapping) {
        case CellMapping::HalfBlock:
            return "half blocks";
        case CellMapping::Braille:
            return "braille";
        case CellMapping::BrailleShort:
            return "braille, 24 rows";
    }
    return "";
}

CellPicture draw_cells(const Screen& screen, CellMapping mapping) {
    return screen.mode() == Mode::Text
               ? draw_text_screen(screen, std::min(shape_of(mapping).cells.rows, Screen::kRows))
               : draw_graphics_screen(screen, mapping);
}

bool is_cell_drawing(char32_t ch) { return (ch >= 0x2580 && ch <= 0x259F) || (ch >= 0x2800 && ch <= 0x28FF); }

namespace {
int luminance(std::uint8_t adapter) {
    const Rgb c = kCgaColors[adapter];
    return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}
}  // namespace

MonochromeCell monochrome_cell(const Cell& cell, std::uint8_t paper) {
    if (cell.ch != U' ' && !is_cell_drawing(cell.ch))
        return {cell.ch, luminance(cell.fg) < luminance(cell.bg)};
    const bool ink_lit = cell.ch != U' ' && cell.fg != paper;
    const bool paper_lit = cell.bg != paper;
    if (ink_lit == paper_lit) return {U' ', ink_lit};  // one look over the whole cell
    return {cell.ch, paper_lit};
}

}  // namespace warptrail
