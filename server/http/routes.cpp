// SPDX-License-Identifier: MIT
#include "server/http/routes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "server/core/claim_token.h"
#include "server/http/board_script.h"
#include "server/http/text.h"
#include "server/http/views.h"
#include "text/printable.h"

namespace warptrail::server {
namespace {

// A whole number from 1 to 18 digits and nothing else; none otherwise.
std::optional<std::int64_t> whole_number(std::string_view text) {
    // 18 digits stay below the largest 64-bit value (about 9.2 times 10 to the 18th), so the
    // conversion cannot overflow.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12a" ends early and is
    // refused. It would accept "-5", which is why the minus sign is checked on its own. Leading
    // zeros pass: "007" is 7.
    if (failure != std::errc() || end != text.data() + text.size() || text.front() == '-')
        return std::nullopt;
    return value;
}

std::string retry_seconds(std::chrono::seconds seconds) {
    // At least 1, since a Retry-After of 0 would invite the client to come back at once.
    return std::to_string(std::max<long long>(1, seconds.count()));
}

bool has_finished_round(const VerifiedGame& game) {
    // A round counts as finished once it has a crash time. One such round is enough for the whole
    // game.
    return std::any_of(game.rounds.begin(), game.rounds.end(),
                       [](const VerifiedRound& round) { return round.crash_ms.has_value(); });
}

// Runs a read handler, answering 503 with the reason and when to try again when the store cannot be read now,
// and 500 for any other fault.
template <typename Body>
void guarded(const Reply& reply, const std::function<void(const std::string&)>& log,
             std::chrono::seconds retry_after, Body&& body) {
    // The body must do everything that can throw before it calls the reply; a throw after that
    // would answer the same request a second time.
    try {
        body();
    } catch (const StoreUnavailable& error) {
        // The log gets the full error text, the client only the printable first line of its
        // reason.
        log(std::string("store unavailable: ") + error.what());
        reply(error_response(503, "the board's store cannot be read now (" +
                                      printable(error.reason(), kFirstLine) + "); try again later")
                  .header("Retry-After", retry_seconds(retry_after)));
    } catch (const std::exception& error) {
        log(std::string("fault: ") + error.what());
        reply(error_response(500, "internal error"));
    }
}

}  // namespace

Routes::Routes(ServerParts parts)
    : parts_(std::move(parts)), recording_bytes_(parts_.recording_bytes_at_start) {
    // A job still waiting when the pool stops runs at once and, seeing the shutdown, answers 503.
    for (WorkPool* pool : {parts_.pool, parts_.picture_pool}) {
        pool->on_rejected([this](std::function<void()>& job) {
            // Set before the job runs, because the job reads it to choose between working and
            // giving up. Running the job instead of dropping it matters: its reply is the only
            // answer the suspended request will get.
            stopping_ = true;
            job();
        });
    }
}

void Routes::install(Router& router) {
    using Match = Router::Match;
    // Turns a member function into a route handler. The handlers hold `this`, so this object must
    // live as long as the router may call them.
    const auto bind = [this](void (Routes::*handler)(const Request&, Reply)) {
        return [this, handler](const Request& request, Reply reply) {
            (this->*handler)(request, std::move(reply));
        };
    };
    router.add({"POST"}, Match::Exact, "/api/games", bind(&Routes::submit));
    router.add({"GET"}, Match::Exact, "/api/leaderboard", bind(&Routes::leaderboard));
    // Exact, as a prefix of "/" would match every path and, being tried early, take the routes
    // below it.
    router.add({"GET"}, Match::Exact, "/", bind(&Routes::board_page));
    router.add({"GET"}, Match::Exact, "/board.css", bind(&Routes::stylesheet));
    router.add({"GET"}, Match::Exact, "/board.js", bind(&Routes::script));
    router.add({"GET"}, Match::Prefix, "/players/", bind(&Routes::player));
    router.add({"GET"}, Match::Prefix, "/games/", bind(&Routes::games));
    router.add({"GET"}, Match::Exact, "/play", bind(&Routes::play_folder));
    router.add({"GET"}, Match::Prefix, "/play/", bind(&Routes::play));
    router.add({"GET"}, Match::Exact, "/healthz", bind(&Routes::health));
    router.add({"GET"}, Match::Exact, "/robots.txt", bind(&Routes::robots));
    // Without this setting the path is unknown to the main router and answers 404; install_metrics
    // can put it on another router.
    if (parts_.metrics_on_main) router.add({"GET"}, Match::Exact, "/metrics", bind(&Routes::metrics));
    // Captures the metrics alone and not this object, as counting needs nothing else.
    router.on_answer([metrics = parts_.metrics](int status) { metrics->count_request(status); });
}

void Routes::install_metrics(Router& router) {
    // Adds the one route and sets no observer, so this call does not make that router's own
    // answers count as requests.
    router.add({"GET"}, Router::Match::Exact, "/metrics",
               [this](const Request& request, Reply reply) { metrics(request, std::move(reply)); });
}

// Jobs look at this flag when they begin. One that is already past its check runs on to its normal
// answer.
void Routes::begin_shutdown() { stopping_ = true; }

void Routes::forget_boards() {
    // Everything goes, as one new game can change boards of several periods and skills, their
    // later pages and a player's page.
    std::lock_guard lock(cache_mutex_);
    cache_.clear();
}

// ---- POST /api/games ----

void Routes::answer(const SubmissionOutcome& outcome, const Reply& reply) {
    // The outcome's kind selects a table row, and the row decides status, texts, counter and
    // Retry-After. A new kind of outcome therefore needs its row, not a new branch here.
    const SubmissionRow& row = row_of(outcome.kind);
    Metrics& metrics = *parts_.metrics;
    // Set only once a replay has ended, so submissions refused before it do not enter the replay
    // counts.
    if (outcome.verification) metrics.count_verification(*outcome.verification, outcome.cpu_seconds);
    if (row.metric) metrics.count_submission(*row.metric);
    if (row.log) parts_.log(filled(row.log, outcome.log_detail));
    // A row without a text is a success, answered with the outcome's JSON. The others become an
    // error with the detail filled into the row's text.
    Response response = row.text ? error_response(row.status, filled(row.text, outcome.detail))
                                 : json_response(row.status, outcome.json);
    // Busy uses the configured wait; Given uses the wait that a rate limiter worked out for this
    // client.
    if (row.retry_after == RetryAfter::Busy)
        response.header("Retry-After", retry_seconds(parts_.busy_retry_after));
    if (row.retry_after == RetryAfter::Given)
        response.header("Retry-After", retry_seconds(outcome.retry_after));
    reply(std::move(response));
}

void Routes::submit(const Request& request, Reply reply) {
    // Either an outcome comes back and is answered here, or none does and the queued job owes the
    // answer. Exactly one side may use the reply.
    std::optional<SubmissionOutcome> refused = take_submission(request, reply);
    if (refused) answer(*refused, reply);
}

// Checks go from cheap to costly, and the first failure decides the answer. A returned outcome
// means nothing was queued; none means the job was accepted and holds its own copy of the reply.
std::optional<SubmissionOutcome> Routes::take_submission(const Request& request, const Reply& reply) {
    const auto outcome = [](Submission kind, std::string detail = {}) {
        SubmissionOutcome refused;
        refused.kind = kind;
        refused.detail = std::move(detail);
        return refused;
    };
    if (request.body_too_large) return outcome(Submission::TooLarge);

    std::string recording;
    std::string raw_name;
    // The name's claim token: the header (curl -H 'Authorization: Bearer TOKEN'), or a form's field.
    std::string token;
    // 7 is the length of "Bearer " with its space. Another authorization scheme leaves the token
    // empty, as if none was sent.
    if (request.authorization.starts_with("Bearer ")) token = request.authorization.substr(7);
    if (request.is_form) {
        // The header wins: the form's field counts only when the header gave no token.
        if (const auto field = request.form.find("claim_token"); field != request.form.end() && token.empty())
            token = field->second;
    }
    if (request.is_form) {
        if (request.form_unreadable) return outcome(Submission::FormUnreadable);
        const auto field = request.form.find("recording");
        if (field == request.form.end()) return outcome(Submission::NoRecordingField);
        recording = field->second;
        if (const auto name = request.form.find("name"); name != request.form.end()) raw_name = name->second;
    } else {
        // Outside a form the whole body is the recording and the name comes from the query. A
        // missing content type is accepted; one that is present must be exactly text/plain.
        if (!request.content_type.empty() && request.content_type != "text/plain")
            return outcome(Submission::WrongType, printable(request.content_type, kFirstLine));
        recording = request.body;
        if (const auto name = request.query.find("name"); name != request.query.end())
            raw_name = name->second;
    }

    std::chrono::seconds retry_after{0};
    // Taken after the request's form is checked and before its values are. A submission without a
    // recording field costs the client nothing, while one with a bad name or token has already
    // used its allowance.
    if (!parts_.limiter->take(request.client, RateLimiter::Clock::now(), retry_after)) {
        SubmissionOutcome limited = outcome(Submission::RateLimited);
        limited.retry_after = retry_after;
        return limited;
    }
    std::string name_error;
    const std::optional<std::string> name = checked_name(raw_name, name_error);
    if (!name) return outcome(Submission::BadName, name_error);
    if (recording.empty()) return outcome(Submission::NoRecording);
    // The token is optional, so only one that was sent is checked for its shape. Whether it
    // belongs to the name is settled later by the store.
    if (!token.empty() && !is_claim_token(token)) return outcome(Submission::BadClaimToken);

    // The replay and the store's write run on a worker; the connection waits suspended, holding no thread.
    auto job = [this, recording = std::move(recording), name = *name, token = std::move(token),
                client = request.client,
                reply]() { answer(verify_and_store(recording, name, token, client), reply); };
    // When the queue is full the job is not run, so its copy of the reply stays unused and the
    // refusal goes out through the caller.
    if (!parts_.pool->try_post(std::move(job))) return outcome(Submission::QueueFull);
    return std::nullopt;
}

namespace {

// A name this submission claimed: freed again unless the game it came with is stored (kept()), so a
// submission that was not stored holds no name whose token its sender never got.
class FreshClaim final {
  public:
    // Created only after the store reported the name as newly claimed. Key and token hash are both
    // kept, as releasing the name takes the two together.
    FreshClaim(ScoreStore& store, std::string key, std::string token_sha256)
        : store_(&store), key_(std::move(key)), token_sha256_(std::move(token_sha256)) {}
    ~FreshClaim() {
        if (!store_) return;
        // A destructor that lets an exception out ends the process, and this one may run while
        // another exception is already unwinding.
        try {
            store_->release_name(key_, token_sha256_);
        } catch (const std::exception&) {
            // The store is away: the name stays claimed; `warptrail-server release NAME` frees it.
        }
    }
    // A copy would release the same name a second time, perhaps after the original was told to
    // keep it.
    FreshClaim(const FreshClaim&) = delete;
    FreshClaim& operator=(const FreshClaim&) = delete;
    // Called once the game is stored; from then on the destructor does nothing.
    void kept() { store_ = nullptr; }

  private:
    ScoreStore* store_ = nullptr;
    std::string key_;
    std::string token_sha256_;
};

}  // namespace

// Runs on a worker thread: replay, name claim, storage limits, store, then the places for the
// answer. Each early return leaves an outcome for answer() to send, and exceptions become outcomes
// too, so the waiting client is answered in either case. The order matters: a name is claimed only
// for a verified game, and a fresh claim is undone on each path that does not store a new one.
SubmissionOutcome Routes::verify_and_store(const std::string& recording, const std::string& name,
                                           const std::string& token, const std::string& client) {
    SubmissionOutcome outcome;
    if (stopping_) {
        outcome.kind = Submission::Stopping;
        return outcome;
    }
    try {
        using Clock = std::chrono::steady_clock;
        const auto elapsed_ms = [](Clock::time_point since) {
            return std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
        };
        const auto replay_begun = Clock::now();
        const VerifyOutcome verified = parts_.verifier->verify(recording);
        // Read here so that the logged replay time does not include the waiting for the store.
        const std::string replay_ms = elapsed_ms(replay_begun);
        // The replay is what the workers bound; the commit this waits for next takes none of this thread's
        // CPU.
        WorkPool::leave_slot();
        // Set before the switch, so refused and failed replays have their CPU time counted as
        // well.
        outcome.cpu_seconds = verified.cpu_seconds;
        // The client learns why a recording was refused, since that concerns what it sent. A
        // failed replay is the server's matter: its reason goes to the log only.
        switch (verified.status) {
            case VerifyStatus::Refused:
                outcome.verification = VerifyResult::Refused;
                outcome.kind = Submission::Refused;
                outcome.detail = outcome.log_detail = printable(verified.reason, kFirstLine);
                return outcome;
            case VerifyStatus::Failed:
                outcome.verification = VerifyResult::Failed;
                outcome.kind = Submission::Failed;
                outcome.log_detail = printable(verified.reason, kFirstLine);
                return outcome;
            case VerifyStatus::Verified:
                outcome.verification = VerifyResult::Verified;
                break;
        }
        const VerifiedGame& game = verified.game;
        // Checked before any name is claimed, so a game without a finished round cannot reserve
        // one. The replay itself still counts as verified.
        if (!has_finished_round(game)) {
            outcome.kind = Submission::NoFinishedRound;
            return outcome;
        }
        // Read once, so the claim, the stored game and its places all use the same moment.
        const std::int64_t now_ms = parts_.now_unix_ms();
        // The name is its first verified submitter's: a later one needs the claim token that one was given.
        std::optional<FreshClaim> claim;
        std::string new_token;
        // An unnamed game has an empty key and skips the claim altogether.
        const std::string key = name.empty() ? std::string() : name_key(name);
        if (!name.empty()) {
            // Without a token from the client a new one is made. The store is given only its
            // digest, so the token itself must be handed back in the answer or it is lost.
            const std::string sent = token.empty() ? new_claim_token() : token;
            const std::string hash = digest_of(sent);
            switch (parts_.store->claim_name(key, hash, now_ms)) {
                case NameClaim::Taken:
                    outcome.kind = Submission::NameTaken;
                    return outcome;
                case NameClaim::Claimed:
                    // From here on each return and each exception frees the name again, until
                    // kept() is called.
                    claim.emplace(*parts_.store, key, hash);
                    // Only a token made here is reported; a client that sent its own knows it
                    // already.
                    if (token.empty()) new_token = sent;
                    break;
                // The name was held before under this same token. No guard is set up, as a failure
                // below must not free a name that an earlier game earned.
                case NameClaim::Held:
                    break;
            }
        }
        // Comes after the claim, so a refusal here returns through the guard and gives a fresh
        // name back.
        if (storage_refused(client, game.canonical.size(), outcome)) return outcome;
        const auto store_begun = Clock::now();
        const StoredGame stored =
            parts_.store->add_game(NewGame{game, digest_of(game.canonical), name, now_ms, key});
        // The store knows this game as removed and does not take it again. The log gets its
        // number; a fresh claim is released on return.
        if (stored.refused) {
            outcome.kind = Submission::Removed;
            outcome.log_detail = "game " + std::to_string(stored.id);
            return outcome;
        }
        // The same play stored before is answered as it was stored (its name, its typed initials, its
        // rounds), not as claimed now.
        std::optional<GameRecord> earlier;
        // Only a new game adds to the stored bytes, empties the cached boards and keeps the claim.
        // A duplicate changes no board, and a name freshly claimed with it is freed again.
        if (stored.existed) {
            earlier = parts_.store->game(stored.id);
        } else {
            recording_stored(game.canonical.size());
            forget_boards();
            if (claim) claim->kept();
        }
        // If the earlier record cannot be found after all, the game just replayed stands in for
        // it.
        const VerifiedGame& answered = earlier ? earlier->game : game;
        const std::vector<RoundView> views = round_views(answered, earlier ? earlier->name : name, stored.id,
                                                         *parts_.store, now_ms, stored.sizes);
        const auto ranked =
            std::count_if(views.begin(), views.end(), [](const RoundView& v) { return v.ranked; });
        outcome.kind = stored.existed ? Submission::Duplicate : Submission::Created;
        // The CPU time is turned from seconds into rounded milliseconds: 0.0123 is logged as 12.
        // The two elapsed times are wall-clock times.
        outcome.log_detail = "game " + std::to_string(stored.id) + ", " +
                             std::to_string(answered.rounds.size()) + " rounds, " + std::to_string(ranked) +
                             " ranked, " + std::to_string(std::llround(verified.cpu_seconds * 1000)) +
                             " ms of replay CPU; replay " + replay_ms + " ms, store and places " +
                             elapsed_ms(store_begun) + " ms";
        // A new token goes out only when this call both claimed the name and stored the game. A
        // duplicate gets none, since its claim is about to be released.
        outcome.json =
            game_answer_json(stored.id, views, claim && !stored.existed ? new_token : std::string());
    } catch (const StoreUnavailable& error) {
        outcome.kind = Submission::StoreUnavailable;
        outcome.detail = printable(error.reason(), kFirstLine);
        outcome.log_detail = error.what();
    } catch (const std::exception& error) {
        // No detail is set for the client; the error's text goes to the log only.
        outcome.kind = Submission::Fault;
        outcome.log_detail = error.what();
    }
    return outcome;
}

bool Routes::storage_refused(const std::string& client, std::size_t bytes, SubmissionOutcome& outcome) {
    // A budget of 0 means no limit. The total is tested before the address's allowance, so a full
    // board uses up nothing of the client's share.
    if (parts_.recordings_budget_bytes > 0 && recording_bytes_ + bytes > parts_.recordings_budget_bytes) {
        outcome.kind = Submission::BoardFull;
        // Shifted by 20 to give MiB: 1073741824 bytes become 1024.
        outcome.detail = std::to_string(parts_.recordings_budget_bytes >> 20);
        return true;
    }
    // Rounded up to whole KiB, so even a tiny recording costs something: 1 byte takes 1, 1025
    // bytes take 2.
    const double kib = std::ceil(static_cast<double>(bytes) / 1024.0);
    // A null limiter switches the limit per address off. When it refuses, it leaves the wait in
    // the outcome for the Retry-After header.
    if (parts_.recording_kib != nullptr &&
        !parts_.recording_kib->take(client, RateLimiter::Clock::now(), outcome.retry_after, kib)) {
        outcome.kind = Submission::OverAddressBudget;
        return true;
    }
    return false;
}

// Called only for a game that was not stored before. It keeps the running total that
// storage_refused compares with the budget.
void Routes::recording_stored(std::size_t bytes) { recording_bytes_ += bytes; }

// ---- The boards ----

std::shared_ptr<const std::string> Routes::cached(const std::string& key,
                                                  const std::function<std::string()>& make) {
    // Taken before the text is made, so its age counts from before the store was read and a slow
    // read does not make it look fresher than it is.
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(cache_mutex_);
        const auto found = cache_.find(key);
        if (found != cache_.end() && now - found->second.made < parts_.board_max_age)
            return found->second.text;
    }
    // Made outside the lock: a slow store read holds up no other board. Two at once may both make it.
    auto text = std::make_shared<const std::string>(make());
    std::lock_guard lock(cache_mutex_);
    // Pages and players' names are many: the cache keeps to a bound, dropping what is too old first.
    if (cache_.size() >= kMaxCachedTexts) {
        // Expired texts go first. If that does not bring the count below the bound, the whole
        // cache is emptied, which costs only making the texts again.
        std::erase_if(cache_,
                      [&](const auto& each) { return now - each.second.made >= parts_.board_max_age; });
        if (cache_.size() >= kMaxCachedTexts) cache_.clear();
    }
    // When two threads made the same text, the later one replaces the earlier. Answers already
    // using the replaced text keep it alive through their shared pointer.
    cache_[key] = Cached{now, text};
    return text;
}

namespace {

// The board a request names: ?period=day|week|all, ?skill=1..5. False with the answer's reason when not.
bool read_board(const Request& request, BoardQuery& query, std::string& error) {
    // A parameter that is absent leaves the query as the caller set it; one that is present but
    // wrong is an error, not ignored.
    if (const auto found = request.query.find("period"); found != request.query.end()) {
        const std::optional<Period> period = parse_period(found->second);
        if (!period) {
            error = "period must be day, week or all";
            return false;
        }
        query.period = *period;
    }
    if (const auto found = request.query.find("skill"); found != request.query.end()) {
        const std::optional<std::int64_t> level = whole_number(found->second);
        if (!level || *level < 1 || *level > 5) {
            error = "skill must be a level from 1 to 5";
            return false;
        }
        query.level = static_cast<int>(*level);
    }
    return true;
}

// A whole number from `low` to `high` under `name`, when the query has it; false with the reason when it is
// not one.
bool read_bounded(const Request& request, const char* name, std::int64_t low, std::int64_t high,
                  std::int64_t& value, std::string& error) {
    const auto found = request.query.find(name);
    // An absent parameter is no error: `value` keeps the default that the caller must have put
    // there.
    if (found == request.query.end()) return true;
    const std::optional<std::int64_t> read = whole_number(found->second);
    if (!read || *read < low || *read > high) {
        error = std::string(name) + " must be a number from " + std::to_string(low) + " to " +
                std::to_string(high);
        return false;
    }
    value = *read;
    return true;
}

std::string board_key(const char* kind, const BoardQuery& query) {
    // Names everything that changes the text. For JSON at level 3 with limit 20 and offset 40, the
    // key is "json", the period's word, then 3/20/40. No level is written as 0, which cannot clash
    // as levels start at 1. The current time is left out, as with it no lookup would ever hit.
    return std::string(kind) + "/" + period_word(query.period) + "/" +
           std::to_string(query.level.value_or(0)) + "/" + std::to_string(query.limit) + "/" +
           std::to_string(query.offset);
}

}  // namespace

void Routes::leaderboard(const Request& request, Reply reply) {
    BoardQuery query;
    query.limit = kDefaultBoardLimit;
    std::string error;
    std::int64_t limit = kDefaultBoardLimit;
    // The checks stop at the first failure, so `error` holds the reason for that one parameter.
    if (!read_board(request, query, error) ||
        !read_bounded(request, "limit", 1, kMaxBoardLimit, limit, error) ||
        !read_bounded(request, "offset", 0, kMaxBoardOffset, query.offset, error))
        return reply(error_response(400, error));
    // Narrowed only after the range check, so the value fits.
    query.limit = static_cast<int>(limit);
    guarded(reply, parts_.log, parts_.busy_retry_after, [&] {
        Response response = json_response(200, "");
        response.shared_body = cached(board_key("json", query), [&] {
            // The time is read only when the text is really made; a cached text keeps the moment
            // it was made for.
            query.now_unix_ms = parts_.now_unix_ms();
            return leaderboard_json(query.period, query.level, parts_.store->board(query), query.offset,
                                    parts_.store->board_size(query));
        });
        reply(std::move(response));
    });
}

void Routes::board_page(const Request& request, Reply reply) {
    // The front (no query): the top of each period. A period named: that board, page by page.
    BoardQuery query;
    query.limit = kBoardPageRows;
    std::string error;
    std::int64_t page = 1;
    // Naming a period, even the default one, asks for a single board with pages. Without it the
    // three periods are shown together.
    const bool paged = request.query.count("period") > 0;
    if (!read_board(request, query, error) ||
        !read_bounded(request, "page", 1, kMaxBoardOffset / kBoardPageRows + 1, page, error))
        return reply(error_response(400, error));
    // Pages count from 1 and rows from 0: page 1 starts at row 0, page 3 at twice the rows of a
    // page.
    query.offset = (page - 1) * kBoardPageRows;
    guarded(reply, parts_.log, parts_.busy_retry_after, [&] {
        Response response;
        response.content_type = "text/html; charset=utf-8";
        // The same query can mean the front or a single board, so the kind in the key keeps the
        // two texts apart.
        response.shared_body = cached(board_key(paged ? "html" : "front", query), [&] {
            BoardView view;
            view.paged = paged;
            view.now_unix_ms = parts_.now_unix_ms();
            const auto table = [&](Period period) {
                // Each table works on its own copy of the query, with the period replaced and the
                // skill and offset kept. All use the one time in the view, so the periods on a
                // page end at the same moment.
                BoardQuery one = query;
                one.period = period;
                one.now_unix_ms = view.now_unix_ms;
                return BoardTable{period, one.level, one.offset, parts_.store->board_size(one),
                                  parts_.store->board(one)};
            };
            if (paged) {
                view.tables.push_back(table(query.period));
            } else {
                for (const Period period : {Period::Day, Period::Week, Period::All})
                    view.tables.push_back(table(period));
            }
            return board_html(view);
        });
        reply(std::move(response));
    });
}

void Routes::player(const Request& request, Reply reply) {
    const std::string raw = request.path.substr(std::string_view("/players/").size());
    std::string error;
    const std::optional<std::string> name = checked_name(raw, error);
    // A name that fails the check, or is empty, cannot have a page, so this is a plain 404 without
    // a store read.
    if (!name || name->empty()) return reply(error_response(404, "not found"));
    guarded(reply, parts_.log, parts_.busy_retry_after, [&] {
        // Cached and looked up by the key rather than the typed name, so spellings that share a
        // key share one page.
        const std::string key = name_key(*name);
        const auto page = cached("player/" + key, [&] {
            const std::vector<PlayerGame> games = parts_.store->player_games(key, kMaxPlayerGames);
            // Shown as the newest game sent it; "" (not cached as a page) when the name sent none.
            if (games.empty()) return std::string();
            return player_html(games.back().name, games, parts_.now_unix_ms());
        });
        // An empty text is how the cached function reports that there are no games. The 404 quotes
        // the name as this request wrote it, so it is built outside the cached text.
        if (page->empty())
            return reply(error_response(
                404, "no games under the name " + printable(*name, kFirstLine) + " on this board"));
        Response response;
        response.content_type = "text/html; charset=utf-8";
        response.shared_body = page;
        reply(std::move(response));
    });
}

namespace {

Response fixed_text(const char* content_type, const std::string& text) {
    Response response;
    response.content_type = content_type;
    response.body = text;
    return response;
}

}  // namespace

void Routes::stylesheet(const Request&, Reply reply) {
    reply(fixed_text("text/css; charset=utf-8", board_css()));
}

void Routes::script(const Request&, Reply reply) {
    reply(fixed_text("text/javascript; charset=utf-8", board_js()));
}

// ---- Stored games ----

void Routes::games(const Request& request, Reply reply) {
    // A view into the request's path, so cutting off the suffix copies nothing.
    std::string_view rest = std::string_view(request.path).substr(std::string_view("/games/").size());
    enum class Kind { Film, Recording, Animation, Still } kind = Kind::Film;
    for (const auto& [suffix, named] : {std::pair{".txt", Kind::Recording},
                                        std::pair{".gif", Kind::Animation}, std::pair{".png", Kind::Still}}) {
        if (rest.ends_with(suffix)) {
            kind = named;
            // Each of the suffixes has 4 characters: "12.gif" leaves "12" and asks for the
            // animation. A bare "12" stays a film page.
            rest.remove_suffix(4);
        }
    }
    const std::optional<std::int64_t> id = whole_number(rest);
    if (!id) return reply(error_response(404, "not found"));
    guarded(reply, parts_.log, parts_.busy_retry_after, [&] {
        // Pictures branch off before the record is read, so one that is already kept needs no
        // store read here.
        if (kind == Kind::Animation || kind == Kind::Still)
            return picture({*id, kind == Kind::Still ? PictureKind::Still : PictureKind::Animation}, request,
                           reply);
        const std::optional<GameRecord> record = parts_.store->game(*id);
        if (!record) return reply(error_response(404, "no game " + std::to_string(*id) + " on this board"));
        if (kind == Kind::Recording) return reply(text_response(200, record->game.canonical));
        // What a shared link to it shows, and the film's header: its name, rounds, date and places.
        std::optional<Places> places;
        // Without a ranked round `places` stays empty, and the page's head and header are built
        // without them.
        if (const std::optional<std::size_t> ranked = ranked_round(record->game))
            places = parts_.store->places(*id, static_cast<int>(*ranked), parts_.now_unix_ms());
        std::optional<Response> film = parts_.page->film_page(
            request, film_head(*record, places, parts_.public_url), film_header_html(*record, places));
        // Empty only when no page was loaded; the recordings and pictures of the same game can
        // still be served then.
        if (!film) return reply(error_response(404, "this server does not serve the page"));
        reply(std::move(*film));
    });
}

namespace {

// A picture's answer: its type, and a tag that holds as long as the game does (a game's pictures are made
// from its stored recording, which never changes), so a client or a link preview asks again cheaply.
Response picture_response(PictureKind kind, std::int64_t game_id, std::uint64_t size_bytes) {
    Response response;
    const bool still = kind == PictureKind::Still;
    response.content_type = still ? "image/png" : "image/gif";
    // Game 42's still of 1234 bytes gets the tag "png-42-1234", quotes included. The kind is in it
    // because both pictures share the game's number. Caches may keep the picture for a day (86400
    // seconds).
    response
        .header("ETag", "\"" + std::string(still ? "png-" : "gif-") + std::to_string(game_id) + "-" +
                            std::to_string(size_bytes) + "\"")
        .header("Cache-Control", "public, max-age=86400");
    return response;
}

// One answer for a failure that just happened and for one remembered; the reason is only logged.
Response picture_failure() { return error_response(500, "the picture could not be made"); }

// 304 when the request's If-None-Match names the answer's tag.
void answer_unless_unchanged(const Request& request, Response response, const Reply& reply) {
    const auto tag = std::find_if(response.headers.begin(), response.headers.end(),
                                  [](const auto& header) { return header.first == "ETag"; });
    if (tag != response.headers.end() && !request.if_none_match.empty() &&
        request.if_none_match.find(tag->second) != std::string::npos) {
        // The headers stay, tag included, and both possible bodies are dropped, as a 304 carries
        // none. Dropping the file body also lets its descriptor close.
        response.status = 304;
        response.file_body.reset();
        response.shared_body.reset();
    }
    reply(std::move(response));
}

}  // namespace

GifCache& Routes::cache_of(PictureKind kind) const {
    // The caches are asked by the game's number alone, so stills and animations must not share
    // one.
    return kind == PictureKind::Still ? *parts_.stills : *parts_.pictures;
}

// Tries the cheapest source first: a kept file, then a remembered failure, then a job already
// under way, and only then a new job. Until the reply is moved into the waiting list, an exception
// is answered by the caller's guard. After that only answer_picture() may answer, and each path
// has to lead there.
void Routes::picture(PictureKey key, const Request& request, Reply reply) {
    const auto [game_id, kind] = key;
    if (const std::optional<OpenPicture> kept = cache_of(kind).open(game_id)) {
        Response response = picture_response(kind, game_id, kept->size_bytes);
        // The body takes over the open descriptor and closes it when the last answer using it is
        // gone.
        response.file_body = std::make_shared<const FileBody>(kept->fd, kept->size_bytes);
        return answer_unless_unchanged(request, std::move(response), reply);
    }
    {
        std::lock_guard lock(pictures_mutex_);
        const auto failed = pictures_failed_.find(key);
        // A picture that failed a short while ago is not tried again, so repeated requests cannot
        // keep the picture workers busy with it. Once that time has passed the entry is removed
        // and the request goes on.
        if (failed != pictures_failed_.end()) {
            if (std::chrono::steady_clock::now() - failed->second < parts_.picture_failure_memory)
                return reply(picture_failure());
            pictures_failed_.erase(failed);
        }
    }
    // Read before the request joins the waiting list: an unknown game or a store that throws must
    // not leave an entry behind that no job will ever answer. It is also done without the lock, so
    // a slow read does not hold up other pictures.
    const std::optional<GameRecord> record = parts_.store->game(game_id);
    if (!record) return reply(error_response(404, "no game " + std::to_string(game_id) + " on this board"));
    {
        // One picture made per game and kind at a time; whoever asks meanwhile waits for the same one.
        std::lock_guard lock(pictures_mutex_);
        // Creates an empty list on first use. Whoever finds itself alone in it starts the job; the
        // others return and are answered with it.
        auto& waiting = pictures_waiting_[key];
        waiting.push_back(std::move(reply));
        if (waiting.size() > 1) return;
    }
    auto job = [this, key, canonical = record->game.canonical]() {
        // Answers everyone waiting at once, without starting on work that would hold up the stop.
        if (stopping_) {
            answer_picture(key, error_response(503, "the server is stopping; try again later")
                                    .header("Retry-After", retry_seconds(parts_.busy_retry_after)));
            return;
        }
        // Whatever goes wrong has to end in picture_failed(). A job that just ended would leave
        // its clients suspended, and later requests would join a list nobody serves.
        try {
            std::string reason;
            std::optional<std::string> made = parts_.verifier->picture(canonical, key.second, reason);
            parts_.metrics->count_picture(made.has_value());
            if (!made) return picture_failed(key, reason);
            picture_made(key, std::move(*made));
        } catch (const std::exception& error) {
            picture_failed(key, error.what());
        }
    };
    // The whole list is answered, not just this request, as others may have joined since the lock
    // was released. Nothing is remembered as failed, so the next request may try again.
    if (!parts_.picture_pool->try_post(std::move(job)))
        answer_picture(key, error_response(503, "the server is busy making pictures; try again later")
                                .header("Retry-After", retry_seconds(parts_.busy_retry_after)));
}

void Routes::picture_made(PictureKey key, std::string bytes) {
    const auto [game_id, kind] = key;
    bool kept = false;
    try {
        // Failing to keep the picture does not fail the request: an exception is logged and the
        // bytes are sent from memory.
        kept = cache_of(kind).keep(game_id, bytes);
    } catch (const std::exception& error) {
        parts_.log("picture of game " + std::to_string(game_id) + " not kept: " + error.what());
    }
    // The size comes from the bytes themselves and is read before they are moved away below. The
    // tag then matches the one a kept file of that size gets later.
    Response response = picture_response(kind, game_id, bytes.size());
    // Opened again after keeping, so the answer is sent from the file. If it cannot be opened, the
    // bytes still in memory are used.
    if (const std::optional<OpenPicture> file = kept ? cache_of(kind).open(game_id) : std::nullopt) {
        response.file_body = std::make_shared<const FileBody>(file->fd, file->size_bytes);
    } else {
        // Served all the same, from memory, once to everyone waiting for it.
        if (!kept)
            parts_.log("picture of game " + std::to_string(game_id) +
                       " served without being kept (over the pictures' disk budget or free-space floor)");
        response.shared_body = std::make_shared<const std::string>(std::move(bytes));
    }
    answer_picture(key, response);
}

void Routes::picture_failed(PictureKey key, const std::string& reason) {
    parts_.log("picture of game " + std::to_string(key.first) +
               " not made: " + printable(reason, kFirstLine));
    {
        // Noted before anyone is answered, so a client that asks again at once meets the
        // remembered failure. Old entries are cleared on the way, which keeps the map from growing
        // with each game that ever failed.
        std::lock_guard lock(pictures_mutex_);
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(pictures_failed_,
                      [&](const auto& each) { return now - each.second >= parts_.picture_failure_memory; });
        pictures_failed_[key] = now;
    }
    answer_picture(key, picture_failure());
}

void Routes::answer_picture(PictureKey key, const Response& response) {
    std::vector<Reply> waiting;
    {
        std::lock_guard lock(pictures_mutex_);
        // Taking the list and erasing its entry happen under one lock. A request either got in
        // before and is answered below, or comes after, finds no list and starts afresh.
        waiting = std::move(pictures_waiting_[key]);
        pictures_waiting_.erase(key);
    }
    // Called without the lock, so sending does not block other picture requests. The answers share
    // one body through its pointer.
    for (Reply& reply : waiting) reply(response);
}

// ---- The page's files, health, metrics ----

void Routes::play(const Request& request, Reply reply) {
    std::string_view name = std::string_view(request.path).substr(std::string_view("/play/").size());
    // "/play/" itself means the front page.
    if (name.empty()) name = kPageFile;
    // The name is checked before the lookup, so a path with a further slash or a leading dot ends
    // as 404.
    std::optional<Response> file = is_servable_name(name) ? parts_.page->file(name, request) : std::nullopt;
    if (!file) return reply(error_response(404, "not found"));
    reply(std::move(*file));
}

void Routes::play_folder(const Request&, Reply reply) {
    // The final slash matters: from "/play" a browser would look for the page's relative files
    // under "/" instead of "/play/".
    reply(text_response(301, "/play/\n").header("Location", "/play/"));
}

void Routes::health(const Request&, Reply reply) {
    // A store that reports trouble and one that throws both count as unhealthy, so this check
    // answers 503 and lets no exception out.
    bool healthy = false;
    try {
        healthy = parts_.store->healthy();
    } catch (const std::exception&) {
        healthy = false;
    }
    reply(healthy ? json_response(200, R"({"status":"ok"})")
                  : json_response(503, R"({"status":"unreachable"})"));
}

// A film's page and its still are what a link preview fetches, so crawlers may have them (a page is a store
// read; a still is made once, in milliseconds, and kept). The animated pictures (seconds of a picture worker
// each), the recordings and the API are for a person's click (RFC 9309's wildcards).
void Routes::robots(const Request&, Reply reply) {
    reply(text_response(200,
                        "User-agent: *\nDisallow: /games/*.gif\nDisallow: /games/*.txt\nDisallow: /api/\n"));
}

namespace {

// Compared in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b) {
    // Unequal lengths already count as a difference, yet the loop still runs. It goes through all
    // of `a` without stopping early and takes 0 for characters `b` does not have.
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return differ == 0;
}

}  // namespace

void Routes::metrics(const Request& request, Reply reply) {
    // With no token configured the metrics are open to whoever reaches the route. Otherwise the
    // whole header is compared, with the word Bearer in front.
    if (!parts_.metrics_token.empty() &&
        !same_secret(request.authorization, "Bearer " + parts_.metrics_token))
        return reply(error_response(401, "the metrics need the token: Authorization: Bearer TOKEN")
                         .header("WWW-Authenticate", "Bearer"));
    Response response;
    response.content_type = "text/plain; version=0.0.4; charset=utf-8";
    // Both pools are added up into one figure for queued and one for running jobs. The count of
    // held requests comes from a function that may be unset, which gives 0.
    response.body =
        parts_.metrics->exposition(QueueGauges{parts_.pool->queued() + parts_.picture_pool->queued(),
                                               parts_.pool->running() + parts_.picture_pool->running(),
                                               parts_.held_requests ? parts_.held_requests() : 0});
    reply(std::move(response));
}

}  // namespace warptrail::server
