// SPDX-License-Identifier: MIT
#include "server/http/page_files.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "server/core/game_record.h"

namespace warptrail::server {

// Reads a folder of page files into memory once and answers requests from that copy, so serving
// them needs no disk. Loading filters the directory entries, gives each file its headers and a
// gzip copy where that pays, then builds two front pages from the same original text, one for
// /play/ and one for film pages. Lookups hand a prepared entry to one answering step, which picks
// plain or gzip bytes and decides on 304. A film page with a game's own tags is the exception: it
// is assembled and tagged for each request.
bool is_servable_name(std::string_view name) {
    // A leading dot rules out hidden files as well as "." and "..". Since a slash is not among the
    // allowed characters either, a name cannot point outside its folder.
    if (name.empty() || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-';
    });
}

std::string media_type_of(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> types = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".webmanifest", "application/manifest+json"}};
    // The last dot decides, and case does not matter: "a.min.JS" gives ".JS", looked up as ".js".
    // A name without a dot, or with an extension not listed, falls through to the general binary
    // type.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string extension(name.substr(dot));
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (const auto found = types.find(extension); found != types.end()) return found->second;
    }
    return "application/octet-stream";
}

namespace {

// Where `tag` (lower case) first stands in the page, in any case; npos when it is not there.
std::size_t find_tag(std::string_view html, std::string_view tag) {
    // Lowered byte by byte, so the copy is as long as the page and a position found in it holds
    // for the original too.
    std::string lower(html);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.find(tag);
}

std::string inserted_at(std::string_view html, std::size_t at, std::string_view insertion) {
    std::string out(html.substr(0, at));
    out += insertion;
    out += html.substr(at);
    return out;
}

}  // namespace

std::string with_head_insertion(std::string_view html, std::string_view insertion) {
    // Only the bare tag is found, not one with attributes. The 6 is the length of "<head>", so the
    // insertion lands just behind it.
    const std::size_t head = find_tag(html, "<head>");
    return inserted_at(html, head == std::string::npos ? 0 : head + 6, insertion);
}

bool name_carries_digest(std::string_view name) {
    const std::size_t extension = name.rfind('.');
    // Without a dot, rfind gives npos and substr then takes the whole name as the stem.
    const std::string_view stem = name.substr(0, extension);
    std::size_t start = 0;
    while (start <= stem.size()) {
        const std::size_t end = std::min(stem.find_first_of(".-", start), stem.size());
        const std::string_view part = stem.substr(start, end - start);
        // The first part never counts, since a plain name may happen to be hexadecimal:
        // "deadbeef.js" gives false. In "warptrail.3f2a9c1b.wasm" the second part has exactly 8
        // such digits, which gives true.
        if (start > 0 && part.size() >= 8 &&
            std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
            return true;
        start = end + 1;
    }
    return false;
}

std::string gzip_of(std::string_view bytes) {
    z_stream stream{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start gzip");
    // deflateBound gives the largest size the result can have, so one deflate call with Z_FINISH
    // has room to complete.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    // zlib declares its input pointer without const but does not write through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Freed before the result is judged, so the throw below leaks no zlib state.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("cannot gzip a page file");
    return out;
}

PageFiles::File PageFiles::make_file(std::string_view name, std::string content) {
    File file;
    file.media_type = media_type_of(name);
    // The tag is the first 32 characters of the digest inside double quotes. The closing quote
    // matters later: it keeps this tag from matching inside its own "-gz" form.
    file.etag = "\"" + digest_of(content).substr(0, 32) + "\"";
    // A year (31536000 seconds) without asking again is right only because new content would come
    // under a new name. Other names stay the same when their content changes, so browsers must
    // check them again.
    file.cache_control = name_carries_digest(name) ? "public, max-age=31536000, immutable" : "no-cache";
    std::string gzipped = gzip_of(content);
    // Only where it pays: a picture already compressed is sent as it is.
    if (gzipped.size() + 64 < content.size())
        file.gzipped = std::make_shared<const std::string>(std::move(gzipped));
    file.content = std::make_shared<const std::string>(std::move(content));
    return file;
}

namespace {

// Whether an If-None-Match header names the tag (or is "*").
bool names_tag(std::string_view header, std::string_view tag) {
    if (header.find('*') != std::string_view::npos) return true;
    // The tag must be followed by a comma, a space or the header's end. What stands before it is
    // not looked at, so a weak form (W/ in front) matches as well.
    for (std::size_t at = header.find(tag); at != std::string_view::npos; at = header.find(tag, at + 1)) {
        const std::size_t end = at + tag.size();
        if (end == header.size() || header[end] == ',' || header[end] == ' ') return true;
    }
    return false;
}

}  // namespace

Response PageFiles::answer(const File& file, const Request& request) {
    const bool gzipped = file.gzipped && request.accepts_gzip;
    // Plain and gzip bytes need different tags, as they are different bodies. The closing quote is
    // cut off and put back behind the suffix: "abc" becomes "abc-gz", quotes included.
    const std::string etag = gzipped ? file.etag.substr(0, file.etag.size() - 1) + "-gz\"" : file.etag;
    Response response;
    response.content_type = file.media_type;
    response.header("ETag", etag).header("Cache-Control", file.cache_control);
    // Sent with the plain bytes and with a 304 too: a shared cache must know that the answer
    // depends on Accept-Encoding, or it could give gzip to a client that cannot read it.
    if (file.gzipped) response.header("Vary", "Accept-Encoding");
    // Compared after the form is chosen, so a client holding the plain bytes that now accepts gzip
    // gets a full answer.
    if (names_tag(request.if_none_match, etag)) {
        response.status = 304;
        return response;
    }
    if (gzipped) response.header("Content-Encoding", "gzip");
    response.shared_body = gzipped ? file.gzipped : file.content;
    return response;
}

PageFiles PageFiles::load(const std::filesystem::path& folder, std::size_t max_total_bytes) {
    namespace fs = std::filesystem;
    PageFiles page;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        throw std::runtime_error("cannot read the page folder " + folder.string() + ": " + error.message());
    std::size_t total_bytes = 0;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // symlink_status: a link is not a regular file, so nothing outside the folder is reached through one.
        if (!is_servable_name(name) || !fs::is_regular_file(entry.symlink_status())) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        // Catches a file that could not be opened. An empty file passes: writing nothing marks
        // `content` as failed, not `in`.
        if (!in) throw std::runtime_error("cannot read " + entry.path().string());
        // Uncompressed sizes are summed; the gzip copies are not counted. A total equal to the
        // limit is still accepted.
        total_bytes += content.str().size();
        if (total_bytes > max_total_bytes)
            throw std::runtime_error("the page folder " + folder.string() + " holds more than " +
                                     std::to_string(max_total_bytes >> 20) + " MiB");
        page.files_[name] = make_file(name, content.str());
    }
    const auto front = page.files_.find(kPageFile);
    if (front == page.files_.end())
        throw std::runtime_error("the page folder " + folder.string() + " holds no " +
                                 std::string(kPageFile) + " (build it with scripts/web --build)");
    // Copied before the entry is replaced on the next line. Both pages start from this original,
    // so the film page does not get the meta element twice.
    const std::string html = *front->second.content;
    front->second = make_file(kPageFile, with_head_insertion(html, kServerMeta));
    page.film_ =
        make_file(kPageFile, with_head_insertion(html, std::string(kServerMeta) + std::string(kFilmBase)));
    return page;
}

std::optional<Response> PageFiles::file(std::string_view name, const Request& request) const {
    const auto found = files_.find(name);
    if (found == files_.end()) return std::nullopt;
    return answer(found->second, request);
}

std::optional<Response> PageFiles::film_page(const Request& request) const {
    if (!film_) return std::nullopt;
    return answer(*film_, request);
}

std::optional<Response> PageFiles::film_page(const Request& request, std::string_view head,
                                             std::string_view body) const {
    // With nothing to add, the prepared film page is used, which can go out compressed and costs
    // no digest.
    if ((head.empty() && body.empty()) || !film_) return film_page(request);
    std::string html = *film_->content;
    // The body's part first: the head's comes before it, so its place stays where it was found.
    if (const std::size_t at = find_tag(html, "<body>"); at != std::string::npos && !body.empty())
        html = inserted_at(html, at + 6, body);
    // Without a closing head tag the head's part goes to the end of the page. A missing body tag,
    // in contrast, leaves the body's part out.
    const std::size_t end = find_tag(html, "</head>");
    Response response;
    response.content_type = film_->media_type;
    response.body = inserted_at(html, end == std::string::npos ? html.size() : end, head);
    // Tagged by its bytes, so a browser asks again and is answered 304 while the game's tags stay.
    const std::string etag = "\"" + digest_of(response.body).substr(0, 32) + "\"";
    response.header("ETag", etag).header("Cache-Control", "no-cache");
    if (names_tag(request.if_none_match, etag)) {
        response.status = 304;
        response.body.clear();
    }
    return response;
}

}  // namespace warptrail::server
