// SPDX-License-Identifier: MIT
// The board's page as Debian's chromium lays it out on a phone's width: no name widens its row, whatever it
// holds (wide characters, stacked marks). The page is the server's own HTML and style, with a script of the
// test's that writes what it measured into the page's title, read back from chromium's --dump-dom.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "server/http/views.h"
#include "support/scratch_dir.h"

namespace warptrail::server {
namespace {

// The page's widest point and the rightmost edge of a row's links, in CSS pixels, at a viewport of width_px.
struct Measured {
    int document_px = -1;
    int links_right_px = -1;
};

Measured lay_out(const ScratchDir& scratch, const std::vector<BoardEntry>& entries, int width_px) {
    const auto table = [&](Period period) {
        return BoardTable{period, std::nullopt, 0, static_cast<std::int64_t>(entries.size()) + 40, entries};
    };
    std::string html =
        board_html(BoardView{{table(Period::Day), table(Period::Week), table(Period::All)}, false, 0});
    const std::string link = "<link rel=\"stylesheet\" href=\"/board.css\">";
    html.replace(html.find(link), link.size(), "<style>" + board_css() + "</style>");
    html.replace(
        html.find("</body>"), 7,
        "<script>let right = 0; for (const cell of document.querySelectorAll('td:last-child')) "
        "right = Math.max(right, cell.getBoundingClientRect().right); parent.postMessage('measured ' + "
        "document.documentElement.scrollWidth + ' ' + Math.round(right), '*');</script></body>");
    std::ofstream(scratch.file("board.html")) << html;
    // In a frame of the phone's width: chromium's headless window is at least 500 px wide.
    const std::string frame = scratch.file("frame.html");
    std::ofstream(frame)
        << "<html><body><script>addEventListener('message', (e) => { document.title = e.data; });"
           "</script><iframe src=\"board.html\" style=\"width:"
        << width_px << "px;height:800px;border:0\"></iframe></body></html>";
    const std::string command =
        "chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --virtual-time-budget=5000 "
        "--window-size=800,900 --dump-dom 'file://" +
        frame + "' 2>/dev/null";
    std::string dom;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) dom.append(buffer, n);
        ::pclose(out);
    }
    std::smatch found;
    Measured measured;
    if (std::regex_search(dom, found, std::regex("<title>measured ([0-9]+) ([0-9]+)</title>"))) {
        measured.document_px = std::stoi(found[1]);
        measured.links_right_px = std::stoi(found[2]);
    }
    return measured;
}

TEST(BoardLayout, NoNameWidensARowOnAPhonesWidth) {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "no chromium here";
    ScratchDir scratch("board_layout");
    const auto entry = [](std::string initials) {
        return BoardEntry{1000000, 0, 12345.0f, std::move(initials), 2.5f, 3, 1'797'508'800'000, "a name"};
    };
    struct Case {
        const char* what;
        std::string initials;
    };
    const Case cases[] = {
        {"twelve narrow characters", "MMMMMMMMMMMM"},
        {"twelve four-byte emoji",
         "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
         "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"},
        {"twelve wide CJK characters",
         "\u6F22\u6F22\u6F22\u6F22\u6F22\u6F22\u6F22\u6F22\u6F22\u6F22\u6F22\u6F22"},
        {"marks stacked on each character", "x\u0316\u0317x\u0316\u0317x\u0316\u0317x\u0316\u0317"},
    };
    constexpr int kPhonePx = 390;
    for (const Case& each : cases) {
        const Measured measured = lay_out(scratch, {entry(each.initials), entry("ab")}, kPhonePx);
        ASSERT_GT(measured.document_px, 0) << each.what << ": chromium measured nothing";
        EXPECT_LE(measured.document_px, kPhonePx) << each.what << " widens the page";
        EXPECT_LE(measured.links_right_px, kPhonePx) << each.what << " pushes the row's links off the page";
    }
}

}  // namespace
}  // namespace warptrail::server
