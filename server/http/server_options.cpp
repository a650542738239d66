// SPDX-License-Identifier: MIT
#include "server/http/server_options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>

#include "server/core/game_record.h"
#include "server/http/client_address.h"
#include "text/printable.h"

namespace warptrail::server {
namespace {

// Reads the whole of text as one number between low and high, both included. std::from_chars skips
// no leading space, takes no plus sign and ignores the locale. value is written only on success,
// so an option that fails to parse keeps what it held before.
template <typename Number>
bool read_number(const std::string& text, Number low, Number high, Number& value) {
    Number read{};
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), read);
    // One test for each way to fail: nothing numeric at the start (an empty text too), a number
    // too large for the type, characters left over, and a number outside the range. "8x" parses as
    // 8 but stops before the x, so end falls short of the text's end and it is refused.
    if (failure != std::errc() || end != text.data() + text.size() || read < low || read > high) return false;
    value = read;
    return true;
}

}  // namespace

// Builds the path from the environment alone: nothing here checks that the folder exists or
// creates it.
std::string default_db_path() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    std::string folder;
    // The first character settles three cases. An unset variable is caught by the null test, an
    // empty one has '\0' there, and a relative path does not begin with '/'; all three go on to
    // HOME.
    if (data_home != nullptr && data_home[0] == '/') {
        folder = data_home;
    } else {
        const char* home = std::getenv("HOME");
        // With no HOME either, the path starts at the working directory:
        // ./.local/share/warptrail/scores.db.
        folder = std::string(home != nullptr ? home : ".") + "/.local/share";
    }
    return folder + "/warptrail/scores.db";
}

// Checks the form of the address only; nothing is looked up or connected to. The result is put
// directly before paths that begin with a slash, as film_head does with "/games/", which is why it
// must not end with one.
std::optional<std::string> parse_public_url(const std::string& text) {
    // The scheme, a host (a name, IPv4, or [IPv6]), a port, and a path of the characters a URL may hold
    // unquoted that mean nothing in HTML either.
    static const std::regex form(
        R"(^https?://([A-Za-z0-9]([-A-Za-z0-9.]*[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?(/[-A-Za-z0-9._~/%]*)?$)");
    // The length is tested first, so the regular expression never runs on a text longer than 200
    // characters. regex_match has to cover the whole text, not a part of it.
    if (text.size() > 200 || !std::regex_match(text, form)) return std::nullopt;
    // The loop below takes off all slashes at the end: a path of "/board//" becomes "/board", and
    // a lone "/" disappears. It cannot reach the slashes of the scheme, since the form demands a
    // host after them.
    std::string url = text;
    while (url.ends_with('/')) url.pop_back();
    return url;
}

// Works through the arguments from left to right and writes into options as it goes. After a
// failure, options may already hold the values of earlier arguments, so a caller should use only
// error. A valued option given twice keeps its last value, except --trusted-proxy, which collects
// them.
bool parse_server_options(const std::vector<std::string>& arguments, ServerOptions& options,
                          std::string& error) {
    using Setter = std::function<bool(const std::string&)>;
    // Returns false after setting the reason, so a failure can be the right side of || or one arm
    // of a conditional in the setters below.
    const auto bad = [&error](const std::string& what) {
        error = what;
        return false;
    };
    // One row for each option that takes a value, found by its exact name. The setters hold
    // references to options and error, so the map must not outlive this call. A setter that
    // returns false has to have set error, because the loop below returns at once without adding a
    // reason.
    const std::map<std::string, Setter> valued = {
        {"--listen", [&](const std::string& v) { return parse_listen_address(v, options.listen, error); }},
        {"--db",
         [&](const std::string& v) {
             // parse_store_location gets error itself, so the failing arm needs no message here.
             // In the other arm the comma expression stores the location and then yields true.
             std::optional<StoreLocation> location = parse_store_location(v, error);
             return location ? (options.store = std::move(*location), true) : false;
         }},
        {"--page",
         [&](const std::string& v) {
             // An empty folder is refused because "" in page_dir already means that no page is
             // served: "--page=" would otherwise pass silently for an option not given. The other
             // path options below refuse it for the same reason.
             return v.empty() ? bad("--page needs a folder") : (options.page_dir = v, true);
         }},
        {"--verifier",
         [&](const std::string& v) {
             return v.empty() ? bad("--verifier needs a path") : (options.verifier = v, true);
         }},
        {"--data",
         [&](const std::string& v) {
             return v.empty() ? bad("--data needs a folder") : (options.data_dir = v, true);
         }},
        {"--workers",
         [&](const std::string& v) {
             // The default of 0, meaning the number of cores, cannot be typed: it is had by
             // leaving the option out.
             return read_number(v, 1, 256, options.workers) || bad("--workers takes a number from 1 to 256");
         }},
        {"--queue",
         [&](const std::string& v) {
             // The type is named because the plain literals are int while options.queue is
             // std::size_t, and the template could not deduce one Number from both.
             return read_number<std::size_t>(v, 1, 100'000, options.queue) ||
                    bad("--queue takes a number from 1 to 100000");
         }},
        {"--picture-workers",
         [&](const std::string& v) {
             return read_number(v, 1, 64, options.picture_workers) ||
                    bad("--picture-workers takes a number from 1 to 64");
         }},
        {"--picture-budget",
         [&](const std::string& v) {
             // The value is read as unsigned, for which std::from_chars takes no minus sign: "-1"
             // fails instead of wrapping round to a huge budget.
             return read_number<std::uint64_t>(v, 1, 1'000'000, options.picture_budget_mb) ||
                    bad("--picture-budget takes a number of MB from 1 to 1000000");
         }},
        {"--recordings-budget",
         [&](const std::string& v) {
             return read_number<std::uint64_t>(v, 1, 100'000'000, options.recordings_budget_mb) ||
                    bad("--recordings-budget takes a number of MB from 1 to 100000000");
         }},
        {"--client-recordings",
         [&](const std::string& v) {
             return read_number<std::uint64_t>(v, 1, 1'000'000, options.client_recordings_mb) ||
                    bad("--client-recordings takes a number of MB from 1 to 1000000");
         }},
        {"--submit-rate",
         [&](const std::string& v) {
             // The floating-point literals choose the double form, so "0.5", one submission in two
             // minutes, is accepted. The lower bound is 0.001 rather than 0 so that "0" is
             // refused.
             return (read_number(v, 0.001, 1e6, options.submit_rate)) ||
                    bad("--submit-rate takes a number of submissions a minute, more than 0");
         }},
        {"--trusted-proxy",
         [&](const std::string& v) {
             const std::optional<std::string> address = normal_address(v);
             // The value is echoed in the message, so it goes through printable first: control
             // characters in an argument do not reach the terminal or log that shows the error.
             if (!address)
                 return bad("--trusted-proxy takes an IPv4 or IPv6 address, not '" +
                            printable(v, kFirstLine) + "'");
             // Added to the list, not assigned, which makes the option repeatable. The form
             // normal_address returned is kept, not the text as typed.
             options.trusted_proxies.push_back(*address);
             return true;
         }},
        {"--metrics-listen",
         [&](const std::string& v) {
             // Parsed into a local first, so metrics_listen gets a value only from an address that
             // parsed. As long as it is empty, no separate address for /metrics was asked for.
             ListenAddress address;
             if (!parse_listen_address(v, address, error)) return false;
             options.metrics_listen = address;
             return true;
         }},
        {"--public-url",
         [&](const std::string& v) {
             // The stored value is the trimmed form that parse_public_url returns, not v itself.
             const std::optional<std::string> url = parse_public_url(v);
             return url ? (options.public_url = *url, true)
                        : bad("--public-url takes the board's address as players reach it, such as "
                              "https://scores.example.org, not '" +
                              printable(v, kFirstLine) + "'");
         }},
        {"--metrics-token-file",
         [&](const std::string& v) {
             return v.empty() ? bad("--metrics-token-file needs a path")
                              : (options.metrics_token_file = v, true);
         }},
        {"--http-threads",
         [&](const std::string& v) {
             // The bounds are written 1u and 64u so that all arguments agree on unsigned, the type
             // of http_threads.
             return read_number(v, 1u, 64u, options.http_threads) ||
                    bad("--http-threads takes a number from 1 to 64");
         }},
    };
    // Arguments that are not options gather here, so options may stand before, between or after a
    // command and its argument: "remove 12 --db PATH" and "--db PATH remove 12" are read alike.
    std::vector<std::string> words;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        std::string value;
        // Tells "--page=", a value given but empty, from "--page", whose value is the next
        // argument. An empty value alone could not show the difference.
        bool has_value = false;
        if (argument.starts_with("--")) {
            // Only the first '=' splits, so a value may contain more of them: "--db=a=b" gives the
            // option --db and the value "a=b".
            if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
                value = argument.substr(equals + 1);
                argument = argument.substr(0, equals);
                has_value = true;
            }
        }
        // Returns at once: later arguments are not looked at, and words collected so far are
        // dropped. An error in an earlier argument has already ended the call, so it wins over
        // --help.
        if (argument == "--help" || argument == "-h") {
            options.command = ServerCommand::Help;
            return true;
        }
        if (argument == "--version") {
            options.command = ServerCommand::Version;
            return true;
        }
        if (argument == "--allow-root") {
            options.allow_root = true;
            continue;
        }
        if (const auto setter = valued.find(argument); setter != valued.end()) {
            if (!has_value) {
                // The next argument is taken as the value whatever it looks like, even when it
                // begins with a dash. Moving i past it keeps it from being read again as an option
                // or a word.
                if (i + 1 == arguments.size()) return bad(argument + " needs a value");
                value = arguments[++i];
            }
            if (!setter->second(value)) return false;
            continue;
        }
        // This comes after the known options, so whatever still begins with a dash is unknown. A
        // negative id such as "-5" therefore ends here and never becomes a word.
        if (argument.starts_with("-")) return bad("unknown option '" + argument + "' (try --help)");
        words.push_back(argument);
    }
    // With no command word, options.command is left alone; in fresh options that is Serve.
    if (words.empty()) return true;
    // The commands that take one game id and differ only in the value they set. release is not
    // among them, since it takes a name.
    const std::pair<const char*, ServerCommand> commands[] = {
        {"remove", ServerCommand::Remove}, {"allow", ServerCommand::Allow}, {"blank", ServerCommand::Blank}};
    const auto command = std::find_if(std::begin(commands), std::end(commands),
                                      [&](const auto& each) { return words[0] == each.first; });
    // Settled before the table's result is tested: find_if has no row for "release" and gives the
    // end, which would be reported as an unknown command.
    if (words[0] == "release") {
        if (words.size() != 2) return bad("release takes one name");
        options.command = ServerCommand::Release;
        options.name = words[1];
        return true;
    }
    if (command == std::end(commands)) return bad("unknown command '" + words[0] + "' (try --help)");
    // The count is tested first because words[1] exists only when there are two words. Ids start
    // at 1, and one too large for 64 bits fails inside read_number.
    if (words.size() != 2 || !read_number<std::int64_t>(words[1], 1, INT64_MAX, options.game_id))
        return bad(words[0] + " takes one game id (a number)");
    // Set only once the id has been read, so a bad id leaves the command unchanged.
    options.command = command->second;
    return true;
}

// The text is not derived from the option table or from the defaults in ServerOptions. A new
// option, range or default has to be changed here by hand as well, or --help will tell something
// else than the parser does.
std::string server_help() {
    return R"(Usage: warptrail-server [OPTION...]
       warptrail-server remove ID [--db PATH|URL] [--data DIR]
       warptrail-server allow ID [--db PATH|URL]
       warptrail-server blank ID [--db PATH|URL] [--data DIR]
       warptrail-server release NAME [--db PATH|URL]

The leaderboard of verified warptrail scores: every submitted recording is replayed by warptrail-verify in a
process of its own, and only what the replay proves is kept.

Serving:
  --listen ADDR:PORT   where to listen (default 127.0.0.1:8080; [::1]:8080 for IPv6; port 0: any free one,
                       printed at start)
  --db PATH            the SQLite file of the board (default
                       ${XDG_DATA_HOME:-~/.local/share}/warptrail/scores.db; made when missing); also
                       sqlite:PATH
  --db postgresql://USER@HOST:PORT/DATABASE
                       the board in PostgreSQL, shared by several servers (postgres:// too); no password
                       in the URL: libpq reads it from PGPASSFILE or PGPASSWORD
  --page DIR           serve the browser build from DIR at /play/ and the films at /games/ID
                       (build/web/site after scripts/web --build); without it neither is served
  --verifier PATH      the verifier program (default: warptrail-verify beside this program, else installed)
  --data DIR           the server's data folder: the pictures are kept in DIR/pictures
                       (default: the folder of the SQLite --db, or of its default)
  --workers N          replays run at once (default: the number of cores)
  --queue N            submissions that may wait for a worker (default 64); beyond: 503
  --picture-workers N  pictures made at once, on workers of their own (default 1)
  --picture-budget MB  disk space for the kept pictures (default 256); the least recently served go first
  --recordings-budget MB
                       disk space for every stored recording together (default 4096); beyond: 507
  --client-recordings MB
                       recordings one address may have stored in a day (default 8); beyond: 429
  --submit-rate N      submissions a minute from one address, also the burst (default 6); beyond: 429
  --trusted-proxy ADDR a proxy or load balancer (repeatable). A request from it counts for the nearest
                       address in its X-Forwarded-For that is not a trusted proxy, and its connections are
                       not capped per address; a request from any other address counts for the
                       connection's own address.
  --metrics-listen ADDR:PORT
                       serve /metrics there only (not on --listen)
  --metrics-token-file PATH
                       /metrics answers only a request with "Authorization: Bearer TOKEN", the token being
                       the file's first line
  --public-url URL     the board's address as players reach it (https://scores.example.org): a film
                       page's preview picture (og:image) is named with it; without it none is named
  --http-threads N     connection threads (default 2)
  --allow-root         run even as root (refused otherwise)
  --help               show this text and exit
  --version            show the version and exit

Operator commands (the server may be running):
  remove ID            remove game ID and its rounds from the board; the same play sent again is refused
                       ("removed by the board's operator") until allowed
  allow ID             take removed game ID's play off the list of refused plays: it may be sent again
  blank ID             blank the initials and the name of every round of game ID
  release NAME         free a claimed name: the next verified submission under it claims it anew
  remove and blank drop the game's kept pictures.

Routes: POST /api/games, GET /api/leaderboard, GET / (the board), /games/ID, /games/ID.txt, /games/ID.gif,
/games/ID.png,
/play/, /robots.txt, /healthz, /metrics. SIGTERM or SIGINT: stops taking connections, lets running replays
finish, answers waiting submissions 503, and exits 0. Exit status 1: the board, the page or the verifier
cannot be used (a database that cannot be reached at start, a schema newer than this program); 2: a bad
command line.
)";
}

}  // namespace warptrail::server
