// SPDX-License-Identifier: MIT
// The browser build's files, read into memory once at start from one folder: only regular files directly in
// it whose names are letters, digits, '.', '_' and '-' (not starting with '.'), so nothing else on the disk
// can ever be served, and a file changed on disk later changes nothing. Each is compressed (gzip) once at
// start where that makes it smaller, and sent with an ETag (a digest of its bytes, the same on every server)
// and Cache-Control: kept for a year when its name carries a digest of its own ("warptrail.3f2a9c1b.wasm"),
// else checked again each time (answered 304 while unchanged).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/http_message.h"

namespace warptrail::server {

// The page's front file: /play/ answers it.
inline constexpr std::string_view kPageFile = "warptrail.html";
// What the server puts right after the page's <head>: the page shows its submit button only when it is there.
inline constexpr std::string_view kServerMeta = "<meta name=\"warptrail-server\" content=\"/api/games\">";
// And on a game's film page (/games/ID), so the page's own files are found under /play/.
inline constexpr std::string_view kFilmBase = "<base href=\"/play/\">";

// A file name the server may serve from the folder.
bool is_servable_name(std::string_view name);
// The media type of a file name, by its extension.
std::string media_type_of(std::string_view name);
// The page's text with `insertion` right after its <head> tag (at the start when it has none).
std::string with_head_insertion(std::string_view html, std::string_view insertion);
// Whether a file name carries a digest of its content: a part of 8 or more hexadecimal digits between dots or
// dashes, before the extension.
bool name_carries_digest(std::string_view name);
// gzip's bytes of `bytes` at the best compression.
std::string gzip_of(std::string_view bytes);

class PageFiles final {
  public:
    // No page: every /play/ request is 404.
    PageFiles() = default;
    // Reads the folder's files; std::runtime_error with the reason when the folder cannot be read, holds no
    // kPageFile, or holds more than max_total_bytes.
    static PageFiles load(const std::filesystem::path& folder, std::size_t max_total_bytes = 256u << 20);

    bool empty() const { return files_.empty(); }
    std::size_t count() const { return files_.size(); }
    // The file by its name (kPageFile comes with the server's meta element), compressed when the request
    // takes gzip, 304 when the request's If-None-Match names it; none when not one of them.
    std::optional<Response> file(std::string_view name, const Request& request) const;
    // The film page of a stored game: kPageFile with the meta and the base elements. None without a page.
    std::optional<Response> film_page(const Request& request) const;
    // The same with `head` (a game's own tags) added at the end of its <head> and `body` (its header) right
    // after its <body>: made for the one answer, not compressed, tagged by its bytes.
    std::optional<Response> film_page(const Request& request, std::string_view head,
                                      std::string_view body = {}) const;

    struct File final {
        std::string media_type;
        std::shared_ptr<const std::string> content;
        std::shared_ptr<const std::string> gzipped;  // none where gzip would not make it smaller
        std::string etag;                            // quoted; the gzipped bytes' is the same with "-gz"
        std::string cache_control;
    };

  private:
    static File make_file(std::string_view name, std::string content);
    static Response answer(const File& file, const Request& request);
    std::map<std::string, File, std::less<>> files_;
    std::optional<File> film_;
};

}  // namespace warptrail::server
