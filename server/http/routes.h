// SPDX-License-Identifier: MIT
// The server's routes: submissions verified off the connection threads, the boards (JSON and HTML) from a
// short-lived cache, the stored games (film page, recording, animated picture), the page's files, health and
// metrics. Handlers use the store, the verifier and the pool through their interfaces, so tests run them over
// fakes without sockets or processes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/core/gif_cache.h"
#include "server/core/rate_limiter.h"
#include "server/core/store.h"
#include "server/core/verifier.h"
#include "server/http/metrics.h"
#include "server/http/page_files.h"
#include "server/http/router.h"
#include "server/http/submission.h"

namespace warptrail::server {

// What the routes work with; every pointer is set and outlives the routes.
struct ServerParts final {
    ScoreStore* store = nullptr;
    Verifier* verifier = nullptr;
    WorkPool* pool = nullptr;          // replays of submissions
    WorkPool* picture_pool = nullptr;  // pictures, apart: they never take a submission's worker
    RateLimiter* limiter = nullptr;
    // The recordings' disk budget of each client address, in KiB (a day's worth refills in a day).
    RateLimiter* recording_kib = nullptr;
    std::uint64_t recordings_budget_bytes = 0;   // every stored recording together; 0: no bound
    std::uint64_t recording_bytes_at_start = 0;  // what the board held when the server started
    GifCache* pictures = nullptr;                // the animated GIFs
    GifCache* stills = nullptr;                  // the stills of a game's end (PNG)
    // The board's address as players reach it (--public-url, no slash at the end): a film page names its
    // preview picture with it. "": none named (a page never names itself after a request's Host).
    std::string public_url;
    const PageFiles* page = nullptr;
    Metrics* metrics = nullptr;
    std::function<std::int64_t()> now_unix_ms;         // the wall clock: the boards' day and week
    std::function<void(const std::string& line)> log;  // one line per submission and per fault
    std::function<std::size_t()> held_requests;        // for the metrics; none: 0
    std::chrono::milliseconds board_max_age{1000};     // how old a cached board may be
    std::chrono::seconds busy_retry_after{5};          // Retry-After of a 503
    // A picture that could not be made is not tried again for this long: each request meanwhile is answered
    // at once, so a game whose picture fails costs one attempt, not one per request.
    std::chrono::seconds picture_failure_memory{600};
    // /metrics: on the main listener unless a listener of its own serves it (install_metrics), and only to a
    // request with "Authorization: Bearer TOKEN" when the token is not empty.
    bool metrics_on_main = true;
    std::string metrics_token;
};

// The top and the boards' default size.
inline constexpr int kDefaultBoardLimit = 20;
inline constexpr int kMaxBoardLimit = 100;
// The board texts (pages, players' pages, API answers) cached at most at once.
inline constexpr std::size_t kMaxCachedTexts = 1000;

class Routes final {
  public:
    // Takes over the pool's rejected jobs: on the pool's stop they answer 503. So the pool must be stopped
    // before the routes go.
    explicit Routes(ServerParts parts);

    // Adds every route of the server to the router.
    void install(Router& router);
    // Adds /metrics alone, for a listener of its own.
    void install_metrics(Router& router);
    // From now on a job that has not begun answers 503 instead of running (set before the pool stops).
    void begin_shutdown();
    // Drops the cached boards (after a store changed by someone else, e.g. an operator).
    void forget_boards();

    // The handlers, one per route.
    void submit(const Request& request, Reply reply);
    void leaderboard(const Request& request, Reply reply);
    void board_page(const Request& request, Reply reply);
    void stylesheet(const Request& request, Reply reply);
    void script(const Request& request, Reply reply);  // /board.js
    void player(const Request& request, Reply reply);  // /players/NAME
    // /games/ID, /games/ID.txt, /games/ID.gif, /games/ID.png
    void games(const Request& request, Reply reply);
    void play(const Request& request, Reply reply);         // /play/NAME
    void play_folder(const Request& request, Reply reply);  // /play: to /play/
    void health(const Request& request, Reply reply);
    void robots(const Request& request, Reply reply);
    void metrics(const Request& request, Reply reply);

  private:
    // The submission's checks on the connection's thread: an outcome to answer now, or none when a worker
    // took it (verify_and_store, then answer).
    std::optional<SubmissionOutcome> take_submission(const Request& request, const Reply& reply);
    SubmissionOutcome verify_and_store(const std::string& recording, const std::string& name,
                                       const std::string& token, const std::string& client);
    // Whether a verified recording of `bytes` from `client` may not be kept: true with `outcome` saying why
    // (over the address's budget, or the board's). Charges the address's budget when it may.
    bool storage_refused(const std::string& client, std::size_t bytes, SubmissionOutcome& outcome);
    // A new recording of `bytes` was stored.
    void recording_stored(std::size_t bytes);
    // The one place a submission's outcome becomes its answer, metric and log line (kSubmissionRows).
    void answer(const SubmissionOutcome& outcome, const Reply& reply);
    // A game's picture of a kind, kept, being made or made now; whoever asks meanwhile waits for that one.
    using PictureKey = std::pair<std::int64_t, PictureKind>;
    void picture(PictureKey key, const Request& request, Reply reply);
    GifCache& cache_of(PictureKind kind) const;
    void answer_picture(PictureKey key, const Response& response);
    void picture_made(PictureKey key, std::string bytes);
    void picture_failed(PictureKey key, const std::string& reason);
    // The cached text under `key`, made anew by `make` when missing or older than the board's age. Shared, so
    // an answer sends it without a copy.
    std::shared_ptr<const std::string> cached(const std::string& key,
                                              const std::function<std::string()>& make);

    ServerParts parts_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> recording_bytes_{0};

    std::mutex cache_mutex_;
    struct Cached final {
        std::chrono::steady_clock::time_point made{};
        std::shared_ptr<const std::string> text;
    };
    std::map<std::string, Cached> cache_;

    std::mutex pictures_mutex_;
    std::map<PictureKey, std::vector<Reply>> pictures_waiting_;  // pictures being made, with who waits
    std::map<PictureKey, std::chrono::steady_clock::time_point> pictures_failed_;  // when each failed
};

}  // namespace warptrail::server
