// SPDX-License-Identifier: MIT
#include "server/http/page_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace warptrail::server {

// Loads a folder of web files into memory and hands out ready responses from it, so answering a
// request never touches the disk. Loading filters names, reads each regular file, types it by
// extension and then derives two variants of the front page: one with the server's meta element,
// one with a base element added. Responses share ownership of the stored text instead of copying
// it. The name check here also serves the request handler, since a name without a slash or leading
// dot cannot leave the folder.
bool is_servable_name(std::string_view name) {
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
    // Only the last extension counts, in any case: "A.HTML" gives ".html", while "x.tar.gz" gives
    // ".gz", which is not listed and falls to the generic type.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string extension(name.substr(dot));
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (const auto found = types.find(extension); found != types.end()) return found->second;
    }
    return "application/octet-stream";
}

std::string with_head_insertion(std::string_view html, std::string_view insertion) {
    std::string lower(html);
    // Lowercasing a copy keeps every byte position, so an offset found in it is valid in the
    // original, whose case is left alone.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const std::size_t head = lower.find("<head>");
    // The 6 is the length of "<head>". A tag at offset 15 gives 21, just past it; a head tag with
    // attributes is not matched, so the insertion goes to the start.
    const std::size_t at = head == std::string::npos ? 0 : head + 6;
    std::string out(html.substr(0, at));
    out += insertion;
    out += html.substr(at);
    return out;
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
        // Tests the file stream, not the string stream: an empty file sets the failure flag on the
        // latter only, and is kept as empty content.
        if (!in) throw std::runtime_error("cannot read " + entry.path().string());
        total_bytes += content.str().size();
        if (total_bytes > max_total_bytes)
            throw std::runtime_error("the page folder " + folder.string() + " holds more than " +
                                     std::to_string(max_total_bytes >> 20) + " MiB");
        page.files_[name] = File{media_type_of(name), std::make_shared<const std::string>(content.str())};
    }
    const auto front = page.files_.find(kPageFile);
    if (front == page.files_.end())
        throw std::runtime_error("the page folder " + folder.string() + " holds no " +
                                 std::string(kPageFile) + " (build it with scripts/web --build)");
    // A copy, because the next line replaces the stored text; both variants must start from the
    // untouched page, or the film page would carry the meta element twice.
    const std::string html = *front->second.content;
    front->second.content = std::make_shared<const std::string>(with_head_insertion(html, kServerMeta));
    page.film_ = std::make_shared<const std::string>(
        with_head_insertion(html, std::string(kServerMeta) + std::string(kFilmBase)));
    return page;
}

std::optional<Response> PageFiles::file(std::string_view name) const {
    const auto found = files_.find(name);
    if (found == files_.end()) return std::nullopt;
    Response response;
    response.content_type = found->second.media_type;
    response.shared_body = found->second.content;
    return response;
}

std::optional<Response> PageFiles::film_page() const {
    if (!film_) return std::nullopt;
    Response response;
    response.content_type = media_type_of(kPageFile);
    response.shared_body = film_;
    return response;
}

}  // namespace warptrail::server
