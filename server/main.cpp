// SPDX-License-Identifier: MIT
// warptrail-server: the leaderboard of verified scores. Reads its options, opens the store, and serves until
// SIGTERM or SIGINT; or runs an operator's command on a stored game.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/version.h"
#include "server/core/gif_cache.h"
#include "server/core/rate_limiter.h"
#include "server/core/store.h"
#include "server/core/verifier.h"
#include "server/http/mhd_server.h"
#include "server/http/routes.h"
#include "server/http/server_options.h"
#include "server/http/text.h"
#include "text/printable.h"

namespace fs = std::filesystem;
using namespace warptrail::server;

namespace {

// Turns the command line into either one change to a stored game or a running leaderboard server.
// main blocks the stop signals before it starts any thread, parses the options and hands over to
// run_operator_command or serve. Both open the store through open_board and place the pictures
// through data_folder, so with the same options a command reaches the pictures the server keeps.
// serve builds its parts in order of dependence, waits in sigwait and then shuts them down step by
// step. The mutex below keeps the log lines of several threads whole.
std::mutex log_mutex;

// One line on stderr with the UTC time; never the client's address.
void log_line(const std::string& line) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // gmtime_r fills the caller's own struct, so the stamp can be made before the lock is taken.
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
    // Held for the write alone; two threads may therefore print their lines in another order than
    // their stamps.
    std::lock_guard lock(log_mutex);
    std::fprintf(stderr, "%s warptrail-server: %s\n", stamp, line.c_str());
}

// Returns the status so that a caller can write "return fail(...)". 1 is a failure while working,
// 2 a refusal of how the program was started.
int fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "warptrail-server: %s\n", message.c_str());
    return status;
}

// Wall time, which can step back when the system's clock is set, so it does not suit measuring a
// duration.
std::int64_t now_unix_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// --data, else the SQLite file's folder, else (a database server) the folder of the default file.
fs::path data_folder(const ServerOptions& options) {
    if (!options.data_dir.empty()) return options.data_dir;
    const bool file = options.store.kind == StoreLocation::Kind::Sqlite;
    // Made absolute first because a bare name has no parent: "board.db" started in /srv becomes
    // /srv/board.db, whose folder is /srv. A database server's target is no path, hence the
    // default file there.
    return fs::absolute(file ? options.store.target : default_db_path()).parent_path();
}

// The verifier: the one named, else warptrail-verify beside this program, else where it is installed.
std::string find_verifier(const ServerOptions& options) {
    if (!options.verifier.empty()) return options.verifier;
    std::vector<fs::path> candidates;
    std::error_code error;
    // The error_code form does not throw when /proc cannot be read; the neighbour is then left out
    // of the candidates.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) candidates.push_back(self.parent_path() / "warptrail-verify");
    candidates.emplace_back(WARPTRAIL_SERVER_LIBEXEC_DIR "/warptrail-verify");
    candidates.emplace_back(WARPTRAIL_SERVER_BIN_DIR "/warptrail-verify");
    // The first executable candidate wins, so a server run from a build folder prefers the
    // verifier beside it to an installed one.
    for (const fs::path& candidate : candidates)
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    return "";
}

// Turns exceptions into a null result with the reason in error, so callers need only test the
// pointer.
std::unique_ptr<ScoreStore> open_board(const ServerOptions& options, std::string& error) {
    try {
        if (options.store.kind == StoreLocation::Kind::Sqlite)
            fs::create_directories(fs::absolute(options.store.target).parent_path());
        return open_store(options.store);
    } catch (const std::exception& failure) {
        error = "cannot open the board " + options.store.shown + ": " + failure.what();
        return nullptr;
    }
}

// The token of /metrics: the file's first line, without its line end and spaces at its ends.
bool read_token(const std::string& path, std::string& token) {
    std::ifstream file(path);
    if (!file || !std::getline(file, token)) return false;
    const std::size_t first = token.find_first_not_of(" \t\r");
    if (first == std::string::npos) return false;
    token = token.substr(first, token.find_last_not_of(" \t\r") - first + 1);
    return true;
}

// release NAME: the name as the server compares names.
int release_name(ScoreStore& store, const std::string& raw) {
    std::string error;
    const std::optional<std::string> name = checked_name(raw, error);
    if (!name || name->empty()) return fail("not a name: " + (name ? std::string("it is empty") : error), 2);
    const std::string shown = warptrail::printable(*name, warptrail::kFirstLine);
    try {
        if (!store.release_name(name_key(*name))) return fail("the name " + shown + " is not claimed");
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
    std::printf("warptrail-server: the name %s is free: the next verified submission under it claims it\n",
                shown.c_str());
    return 0;
}

int run_operator_command(const ServerOptions& options) {
    std::string error;
    const std::unique_ptr<ScoreStore> store = open_board(options, error);
    if (!store) return fail(error);
    if (options.command == ServerCommand::Release) return release_name(*store, options.name);
    const std::string game = std::to_string(options.game_id);
    const char* done_word = "blanked";
    try {
        if (options.command == ServerCommand::Allow) {
            if (!store->allow_game(options.game_id))
                return fail("game " + game + " is not a removed game refused by the board");
            done_word = "allowed: its play may be sent again";
        } else {
            const bool remove = options.command == ServerCommand::Remove;
            if (!(remove ? store->remove_game(options.game_id) : store->blank_names(options.game_id)))
                return fail("there is no game " + game + " on the board");
            GifCache(data_folder(options) / "pictures").forget(options.game_id);
            GifCache(data_folder(options) / "pictures", {}, kStillFiles).forget(options.game_id);
            if (remove) done_word = "removed; its play is refused until allowed";
        }
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
    std::printf("warptrail-server: game %s %s\n", game.c_str(), done_word);
    return 0;
}

int serve(const ServerOptions& options, const sigset_t& stop_signals) {
    if (::geteuid() == 0 && !options.allow_root)
        return fail("refusing to run as root: run as an ordinary user (or give --allow-root)", 2);
    std::string error;
    const std::unique_ptr<ScoreStore> store = open_board(options, error);
    if (!store) return fail(error);
    PageFiles page;
    if (!options.page_dir.empty()) {
        try {
            page = PageFiles::load(options.page_dir);
        } catch (const std::exception& failure) {
            return fail(failure.what());
        }
    }
    const std::string verifier_path = find_verifier(options);
    if (verifier_path.empty()) return fail("cannot find warptrail-verify: name it with --verifier PATH");
    const VerifierLimits limits;
    // Forked per game from one verifier started here; a verifier that does not serve runs once per game.
    ForkingVerifier forking = make_forking_verifier(verifier_path, limits, log_line);
    const bool forked = forking.parent_pid() > 0;
    const std::unique_ptr<Verifier> verifier = std::move(forking.verifier);
    std::unique_ptr<GifCache> pictures;
    std::unique_ptr<GifCache> stills;
    try {
        // The stills are a few KB each: an eighth of the budget keeps tens of thousands of them.
        PictureBudget budget;
        budget.max_total_bytes = options.picture_budget_mb << 20;
        PictureBudget still_budget = budget;
        still_budget.max_total_bytes = budget.max_total_bytes / 8;
        budget.max_total_bytes -= still_budget.max_total_bytes;
        pictures = std::make_unique<GifCache>(data_folder(options) / "pictures", budget);
        stills = std::make_unique<GifCache>(data_folder(options) / "pictures", still_budget, kStillFiles);
    } catch (const std::exception& failure) {
        return fail(std::string("cannot make the pictures' folder: ") + failure.what());
    }
    const int workers = options.workers > 0
                            ? options.workers
                            : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // SQLite's writer takes up to 64 waiting writes into one commit: as many threads may wait for theirs
    // while the workers replay the next games. PostgreSQL's writes run side by side on the workers' own.
    const bool one_writer = options.store.kind == StoreLocation::Kind::Sqlite;
    WorkPool pool(workers, options.queue, one_writer ? 64 : 0);
    // Few waiting: a picture is made once and kept, and whoever asks for one being made waits for that one.
    WorkPool picture_pool(options.picture_workers, 16);
    RateLimiter limiter(options.submit_rate, options.submit_rate);
    // A day's share of recordings per address, in KiB, coming back over a day.
    const double client_kib = static_cast<double>(options.client_recordings_mb) * 1024.0;
    RateLimiter recording_kib(client_kib / (24 * 60), client_kib);
    std::uint64_t recording_bytes = 0;
    try {
        recording_bytes = store->recording_bytes();
    } catch (const std::exception& failure) {
        log_line(std::string("cannot count the stored recordings (counted from 0): ") + failure.what());
    }
    Metrics metrics;

    ServerParts parts;
    parts.store = store.get();
    parts.verifier = verifier.get();
    parts.pool = &pool;
    parts.picture_pool = &picture_pool;
    parts.limiter = &limiter;
    parts.recording_kib = &recording_kib;
    parts.recordings_budget_bytes = options.recordings_budget_mb << 20;
    parts.recording_bytes_at_start = recording_bytes;
    parts.pictures = pictures.get();
    parts.stills = stills.get();
    parts.public_url = options.public_url;
    parts.page = &page;
    parts.metrics = &metrics;
    parts.now_unix_ms = now_unix_ms;
    parts.log = log_line;
    parts.metrics_on_main = !options.metrics_listen;
    if (!options.metrics_token_file.empty()) {
        std::string token;
        if (!read_token(options.metrics_token_file, token))
            return fail("cannot read a token from " + options.metrics_token_file +
                        " (its first line, not empty)");
        parts.metrics_token = token;
    }
    HttpServer* main_http = nullptr;  // set once it is made, before any request
    parts.held_requests = [&main_http] { return main_http != nullptr ? main_http->held() : 0; };
    Routes routes(parts);
    Router router;
    routes.install(router);
    Router metrics_router;
    routes.install_metrics(metrics_router);

    HttpLimits http_limits;
    http_limits.threads = options.http_threads;
    http_limits.trusted_proxies = options.trusted_proxies;
    HttpServer http(router, http_limits);
    main_http = &http;
    try {
        http.start(options.listen);
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
    const bool v6 = options.listen.host.find(':') != std::string::npos;
    std::printf("warptrail-server: serving http://%s%s%s:%u/ (board /%s), the board in %s\n", v6 ? "[" : "",
                options.listen.host.c_str(), v6 ? "]" : "", static_cast<unsigned>(http.port()),
                page.empty() ? "; no page" : ", page /play/", options.store.shown.c_str());
    std::unique_ptr<HttpServer> metrics_http;
    if (options.metrics_listen) {
        HttpLimits metrics_limits;
        metrics_limits.threads = 1;
        metrics_http = std::make_unique<HttpServer>(metrics_router, metrics_limits);
        try {
            metrics_http->start(*options.metrics_listen);
        } catch (const std::exception& failure) {
            return fail(std::string("the metrics: ") + failure.what());
        }
        const bool metrics_v6 = options.metrics_listen->host.find(':') != std::string::npos;
        std::printf("warptrail-server: metrics at http://%s%s%s:%u/metrics\n", metrics_v6 ? "[" : "",
                    options.metrics_listen->host.c_str(), metrics_v6 ? "]" : "",
                    static_cast<unsigned>(metrics_http->port()));
    }
    std::fflush(stdout);
    log_line("started: " + std::to_string(workers) + " workers, queue " + std::to_string(options.queue) +
             ", verifier " + verifier_path + (forked ? " (forked per game)" : " (a process per game)") +
             (page.empty() ? ", no page" : ", page " + options.page_dir));

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    log_line(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM") +
             ": running replays finish, waiting submissions are answered 503");
    routes.begin_shutdown();
    http.stop_accepting();
    // Both at once: each answers what waits in it at once, then waits for its running jobs.
    std::thread pictures_stopping([&picture_pool] { picture_pool.stop(); });
    pool.stop();  // bounded by the verifier's wall-time limits
    pictures_stopping.join();
    http.wait_idle(std::chrono::seconds(5));
    http.stop();
    if (metrics_http) metrics_http->stop();
    log_line("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked in every thread (the threads made later inherit the mask); the main thread waits for them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    ServerOptions options;
    options.store.target = options.store.shown = default_db_path();
    std::string error;
    if (!parse_server_options(std::vector<std::string>(argv + 1, argv + argc), options, error))
        return fail(error, 2);
    switch (options.command) {
        case ServerCommand::Help:
            std::cout << server_help();
            return std::cout.flush() ? 0 : 1;
        case ServerCommand::Version:
            std::cout << "warptrail-server" << (warptrail::kVersionText + 9) << "\n";
            return 0;
        case ServerCommand::Remove:
        case ServerCommand::Allow:
        case ServerCommand::Blank:
        case ServerCommand::Release:
            return run_operator_command(options);
        case ServerCommand::Serve:
            break;
    }
    return serve(options, stop_signals);
}
