// SPDX-License-Identifier: MIT
// The server's routes over an in-memory store and a table verifier: what each request is answered, what is
// stored, what the boards show.
#include "server/http/routes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>

#include "server/core/claim_token.h"
#include "server/http/board_script.h"
#include "server/http/fakes.h"
#include "server/http/views.h"
#include "support/scratch_dir.h"

namespace warptrail::server {
namespace {

using nlohmann::json;
using testing::FakeStore;
using testing::FakeVerifier;

// Noon leaves hours on both sides, so the tests that move the clock forward by a second or by
// ninety minutes stay on the same UTC date, and those that step back whole days land on an earlier
// one.
constexpr std::int64_t kNoon = 1'797'508'800'000;  // 2026-12-17T12:00:00Z

// Setting crash_ms is what makes the round count as finished; tests that need an unfinished one
// reset it afterwards. Only score and skill vary, and the default skill of 3 is the one that the
// expected page texts name.
VerifiedRound crashed_round(float score, float skill = 3.0f) {
    VerifiedRound round;
    round.start_ms = 4520;
    round.crash_ms = 15870;
    round.skill = skill;
    round.background = 1.0f;
    round.score = score;
    round.targets = 3;
    round.steps = 412;
    return round;
}

// The canonical text is the game's identity: two outcomes with the same canonical are one game to
// the server, so tests give each game its own text unless they want a duplicate. A count_us of
// 1000 is ranked, while 2000 is stored but kept off the boards. The cpu_seconds value comes back
// in the metrics test as 0.004000.
VerifyOutcome verified(std::vector<VerifiedRound> rounds, std::string canonical,
                       std::int64_t count_us = 1000) {
    VerifyOutcome outcome;
    outcome.status = VerifyStatus::Verified;
    outcome.game.rounds = std::move(rounds);
    outcome.game.end = "script";
    outcome.game.format = 2;
    outcome.game.clock = "10:00:00.00";
    outcome.game.count_us = count_us;
    outcome.game.canonical = std::move(canonical);
    outcome.cpu_seconds = 0.004;
    return outcome;
}

// The body is the key under which a test has filed an outcome in verifier.outcomes, not a real
// recording. An empty name leaves the query without the parameter at all. The client is the same
// for each request built here, so they share one rate bucket until a test changes it.
Request post(std::string body, std::string name = "") {
    Request request;
    request.method = "POST";
    request.path = "/api/games";
    request.content_type = "text/plain";
    request.body = std::move(body);
    request.client = "127.0.0.1";
    if (!name.empty()) request.query["name"] = name;
    return request;
}

// A page file large enough to gain from compression, as the wasm does.
const std::string kWasm = [] {
    std::string bytes = "\0asm";
    // Only fifty different pieces repeat over the 4000 rounds, about 43 kB in all, so gzip shrinks
    // the file far below the quarter of its size that the compression test demands.
    for (int i = 0; i < 4000; ++i) bytes += "(func $f" + std::to_string(i % 50) + ")";
    return bytes;
}();

// Path and query are handed over already split and decoded, as the routes expect them: a "?" or a
// percent escape put into the path here would be taken literally.
Request get(std::string path, std::map<std::string, std::string> query = {}) {
    Request request;
    request.method = "GET";
    request.path = std::move(path);
    request.query = std::move(query);
    request.client = "127.0.0.1";
    return request;
}

// Names are compared exactly, case included, and the first match wins. An absent header and an
// empty one both give "", so a test can ask for "" to show that a header was not sent; std::stoi
// on that result throws and fails the test.
std::string header_of(const Response& response, const std::string& name) {
    for (const auto& [key, value] : response.headers)
        if (key == name) return value;
    return "";
}

// Wires real Routes, Router, pools and picture caches to a fake store, a fake verifier and a clock
// the test sets. A test files outcomes under the bodies it will post, sends requests through call
// or call_json, then looks at the answer, the store, the metrics and the log. Members are
// initialised in the order they are declared, so scratch must stay above the folders and caches
// built from it.
class RoutesTest : public ::testing::Test {
  protected:
    RoutesTest() {
        // The head holds nothing but a title, so the tests can spell out the exact text the server
        // inserts between the two.
        std::ofstream(page_folder / "warptrail.html")
            << "<!doctype html><html><head><title>t</title></head><body></body></html>";
        std::ofstream(page_folder / "warptrail.js") << "console.log(1);";
        std::ofstream(page_folder / "warptrail.wasm") << kWasm;
        std::ofstream(page_folder / "warptrail.0123abcd.wasm") << kWasm;
        // From here on come the entries that must not be served: a file in a subfolder, a hidden
        // file, and a link in the folder that leads to a file outside it. They exist on disk, so a
        // 404 for them shows a refusal and not merely an absent file.
        std::filesystem::create_directory(page_folder / "sub");
        std::ofstream(page_folder / "sub" / "inner.js") << "no";
        std::ofstream(page_folder / ".hidden") << "no";
        std::ofstream(scratch / "outside.txt") << "secret";
        std::filesystem::create_symlink(scratch / "outside.txt", page_folder / "link.txt");
        page = PageFiles::load(page_folder);
        make_routes();
    }

    // The pools first: a job still waiting when a pool stops runs on the routes.
    ~RoutesTest() override {
        // A test that fails early may leave the gate closed with a worker held at it, and stopping
        // the pool would then wait without end. The explicit stops are needed because routes is
        // declared after the pools and would otherwise be destroyed before them.
        verifier.open_gate();
        pool.stop();
        picture_pool.stop();
    }

    // Can be called again in the middle of a test: store, verifier, pools, caches and metrics are
    // the same objects, so stored games survive. A test that changes the limiters, the recordings
    // budget, public_url or the metrics settings calls it before the next request. After replacing
    // a limiter this is essential, since the old Routes was given a raw pointer to the one just
    // destroyed.
    void make_routes() {
        ServerParts parts;
        parts.store = &store;
        parts.verifier = &verifier;
        parts.pool = &pool;
        parts.picture_pool = &picture_pool;
        parts.limiter = limiter.get();
        // Null unless a test makes one, as the budget below is 0 unless set. The other tests store
        // their games under these defaults, so the two values have to mean that no bound applies.
        parts.recording_kib = recording_kib.get();
        parts.recordings_budget_bytes = recordings_budget_bytes;
        parts.pictures = &pictures;
        parts.stills = &stills;
        parts.public_url = public_url;
        parts.page = &page;
        parts.metrics = &metrics;
        parts.metrics_token = metrics_token;
        parts.metrics_on_main = metrics_on_main;
        // Read through the fixture at each call, so a test moves the server's time by assigning
        // now_ms, with no rebuild.
        parts.now_unix_ms = [this] { return now_ms; };
        parts.log = [this](const std::string& line) {
            // Lines may come from a pool's worker as well as from the test's own thread, so
            // appending is serialised.
            std::lock_guard lock(log_mutex);
            log += line + "\n";
        };
        routes = std::make_unique<Routes>(parts);
        // A new router drops the handlers installed for the previous Routes, which the assignment
        // above has just destroyed.
        router = Router();
        routes->install(router);
    }

    // Turns the callback interface into a blocking call, whether the answer is given during
    // dispatch or later by a worker. The promise is shared because it cannot be copied itself, and
    // because an answer that comes after the timeout must still find it alive. After ten seconds
    // the failure is recorded and a default Response is returned, so the test goes on instead of
    // hanging.
    Response call(const Request& request) {
        auto promise = std::make_shared<std::promise<Response>>();
        std::future<Response> answer = promise->get_future();
        router.dispatch(request, [promise](Response response) { promise->set_value(std::move(response)); });
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer to " << request.method << " " << request.path;
            return Response{};
        }
        return answer.get();
    }

    // The expectations do not stop the test. A body that is not JSON makes json::parse throw,
    // which the test framework reports as a failure of the test.
    json call_json(const Request& request, int expected_status) {
        const Response response = call(request);
        EXPECT_EQ(response.status, expected_status) << response.content();
        EXPECT_EQ(response.content_type, "application/json");
        return json::parse(response.content());
    }

    ScratchDir scratch{"routes"};
    // Run as a member initialiser so that the folder exists before the constructor's body writes
    // the page files into it.
    std::filesystem::path page_folder = [this] {
        std::filesystem::create_directory(scratch / "page");
        return scratch / "page";
    }();
    FakeStore store;
    FakeVerifier verifier;
    // One worker and one waiting place: a single held replay and one more submission fill it,
    // which lets the tests reach the full-queue answer with three requests.
    WorkPool pool{1, 1};
    WorkPool picture_pool{1, 4};
    // High enough that no test meets the limit by accident, even the ones that submit some 25
    // games from one client. The first number is the refill per minute, the second the most a
    // client can use at once.
    std::unique_ptr<RateLimiter> limiter = std::make_unique<RateLimiter>(1000.0, 1000.0);
    std::unique_ptr<RateLimiter> recording_kib;
    std::uint64_t recordings_budget_bytes = 0;
    // A disk with room, unless a test says otherwise.
    std::uint64_t disk_free_bytes = 100ull << 30;
    // The free space is asked through the fixture, so lowering disk_free_bytes takes effect on the
    // next picture without rebuilding anything. Both figures of the budget are 1 MiB, well under
    // the 100 GiB reported by default.
    GifCache pictures{scratch / "pictures",
                      PictureBudget{1u << 20, 1u << 20, [this](const auto&) {
                                        return std::optional<std::uint64_t>(disk_free_bytes);
                                    }}};
    // Shares its folder with the GIFs on purpose: kStillFiles alone keeps the two kinds apart, and
    // a test opens game 1 in both caches to show it.
    GifCache stills{
        scratch / "pictures",
        PictureBudget{1u << 20, 1u << 20,
                      [this](const auto&) { return std::optional<std::uint64_t>(disk_free_bytes); }},
        kStillFiles};
    std::string public_url;
    PageFiles page;
    Metrics metrics;
    std::string metrics_token;
    bool metrics_on_main = true;
    std::int64_t now_ms = kNoon;
    std::mutex log_mutex;
    std::string log;
    std::unique_ptr<Routes> routes;
    Router router;
};

// ---- Submissions ----

TEST_F(RoutesTest, AVerifiedGameIsStoredWithItsRoundsPlacesAndInitials) {
    // Three rounds cover the three cases. The 90 is finished but beaten within its own game, the
    // 140 is the best and carries typed initials, and the 30 has no crash and so cannot be
    // credited. Only the 140 may have places, each of them 1 because the store was empty.
    VerifiedRound best = crashed_round(140.0f, 2.5f);
    best.new_best = true;
    best.initials = "ABC";
    VerifiedRound cut = crashed_round(30.0f);
    cut.crash_ms.reset();  // the run ended in it: shown, never credited
    verifier.outcomes["rec-1"] = verified({crashed_round(90.0f), best, cut}, "canonical-1");

    const json answer = call_json(post("rec-1", "  Zed  "), 201);
    EXPECT_EQ(answer["id"], 1);
    EXPECT_EQ(answer["url"], "/games/1");
    EXPECT_EQ(answer["ranked"], true);
    ASSERT_EQ(answer["rounds"].size(), 3u);
    const json& first = answer["rounds"][0];
    EXPECT_EQ(first["score"], 90);
    EXPECT_EQ(first["crash_ms"], 15870);
    // This round has no initials of its own, so the field is null while initials_shown falls back
    // to the name sent. The next round has typed initials, and those win over the name.
    EXPECT_EQ(first["initials"], nullptr);
    EXPECT_EQ(first["initials_shown"], "Zed");  // trimmed
    // One play, one entry: the game stands on the boards with its best round only.
    EXPECT_EQ(first["ranked"], false);
    EXPECT_EQ(first["places"], nullptr);
    const json& second = answer["rounds"][1];
    EXPECT_EQ(second["skill"], 2.5);
    // The level is a whole number derived from a fractional skill: 2.5 is shown as level 3.
    EXPECT_EQ(second["level"], 3);
    EXPECT_EQ(second["initials_shown"], "ABC");
    EXPECT_EQ(second["ranked"], true);
    EXPECT_EQ(second["places"], (json{{"day", 1}, {"week", 1}, {"all", 1}}));
    const json& third = answer["rounds"][2];
    EXPECT_EQ(third["crash_ms"], nullptr);
    EXPECT_EQ(third["ranked"], false);
    EXPECT_EQ(third["places"], nullptr);

    // Asserted, not just expected, because the lines below dereference the result.
    ASSERT_TRUE(store.game(1));
    EXPECT_EQ(store.game(1)->game.canonical, "canonical-1");
    EXPECT_EQ(store.game(1)->name, "Zed");
    EXPECT_EQ(metrics.submissions(SubmitOutcome::Created), 1u);
    EXPECT_NE(log.find("stored: game 1, 3 rounds, 1 ranked"), std::string::npos) << log;
}

// Initials that were asked for but left empty differ from none at all: the answer keeps "" where
// the first test sees null. Both are shown as the name sent, and the leaderboard has to apply the
// same fallback as the answer.
TEST_F(RoutesTest, ANewBestWithEmptyInitialsShowsTheNameSentAsTheBoardDoes) {
    VerifiedRound untyped = crashed_round(200.0f);
    untyped.new_best = true;
    untyped.initials = "";
    verifier.outcomes["rec"] = verified({untyped}, "canonical");
    const json answer = call_json(post("rec", "Amy"), 201);
    EXPECT_EQ(answer["rounds"][0]["initials"], "");
    EXPECT_EQ(answer["rounds"][0]["initials_shown"], "Amy");
    EXPECT_EQ(call_json(get("/api/leaderboard"), 200)["entries"][0]["initials"], "Amy");
}

// The two bodies differ but have one canonical text, so the second is recognised only after
// verification. It is answered 200 instead of 201, with the first id and the first name, and no
// second game appears.
TEST_F(RoutesTest, TheSameGameSubmittedAgainIsAnsweredWithTheStoredOne) {
    verifier.outcomes["rec-1"] = verified({crashed_round(90.0f)}, "canonical-1");
    verifier.outcomes["rec-1 with other comments"] = verified({crashed_round(90.0f)}, "canonical-1");
    call_json(post("rec-1", "First"), 201);
    const json again = call_json(post("rec-1 with other comments", "Second"), 200);
    EXPECT_EQ(again["id"], 1);
    EXPECT_EQ(again["rounds"][0]["initials_shown"], "First");  // as stored, not as claimed now
    EXPECT_EQ(metrics.submissions(SubmitOutcome::Duplicate), 1u);
    EXPECT_FALSE(store.game(2));
}

// With 500 points this game would lead the board, so an empty board shows that the count length
// alone keeps it off. It still gets an id and is stored.
TEST_F(RoutesTest, AGameAtAnotherCountLengthIsKeptButNotRanked) {
    verifier.outcomes["slow"] = verified({crashed_round(500.0f)}, "canonical-slow", 2000);
    const json answer = call_json(post("slow"), 201);
    EXPECT_EQ(answer["ranked"], false);
    EXPECT_EQ(answer["rounds"][0]["ranked"], false);
    EXPECT_EQ(answer["rounds"][0]["places"], nullptr);
    EXPECT_TRUE(store.game(1));
    EXPECT_TRUE(call_json(get("/api/leaderboard"), 200)["entries"].empty());
}

TEST_F(RoutesTest, BadSubmissionsAreRefusedAndNothingIsStored) {
    // Two ways for a replay to go wrong: Failed means the verifier itself broke, Refused that it
    // turned the recording down. The client is told the refusal's reason, whereas for the failure
    // it gets a general text and the reason is looked for in the log at the end.
    VerifyOutcome failed;
    failed.status = VerifyStatus::Failed;
    failed.reason = "the verifier was killed by signal 11";
    verifier.outcomes["crashes"] = failed;
    VerifyOutcome too_long;
    too_long.status = VerifyStatus::Refused;
    too_long.reason = "the recording lasts 1440 minutes; at most 180 are replayed";
    verifier.outcomes["day-long"] = too_long;
    VerifiedRound unfinished = crashed_round(10.0f);
    unfinished.crash_ms.reset();
    verifier.outcomes["cut"] = verified({unfinished}, "canonical-cut");
    // This one would be stored if its name were acceptable, so the cases that use it can fail on
    // the name alone.
    verifier.outcomes["good"] = verified({crashed_round(10.0f)}, "canonical-good");

    // The body is empty and only the flag is set. The answer must be 413 and not "no recording",
    // so the flag has to be looked at before the body.
    Request too_large = post("");
    too_large.body_too_large = true;
    Request form_without_recording = post("");
    form_without_recording.is_form = true;
    form_without_recording.form["name"] = "x";
    Request json_body = post("{}");
    json_body.content_type = "application/json";
    // One row for each refusal: the request, its status, a piece the error text must contain, and
    // the counter that must rise. Rows may share a counter, as five of them do with Refused.
    struct Case {
        const char* what;
        Request request;
        int status;
        const char* error_holds;
        SubmitOutcome outcome;
    };
    // The bodies "hello" and "" have no outcome filed, so the verifier's own refusal is what comes
    // back. The name limit is 12 characters and ABCDEFGHIJKLM has 13; 0x1b is the escape control
    // character; the byte 0xff cannot occur in UTF-8.
    const Case cases[] = {
        {"not a recording", post("hello"), 422, "not a recording", SubmitOutcome::Refused},
        {"empty", post(""), 422, "no recording", SubmitOutcome::Refused},
        {"over the length bound", post("day-long"), 422, "at most 180", SubmitOutcome::Refused},
        {"verifier crashed", post("crashes"), 422, "could not be replayed", SubmitOutcome::Failed},
        {"no finished round", post("cut"), 422, "no round", SubmitOutcome::NoFinishedRound},
        {"too large", too_large, 413, "1 MiB", SubmitOutcome::TooLarge},
        {"form without recording", form_without_recording, 422,
         "the form has no field 'recording': send the recording as the body with Content-Type: text/plain",
         SubmitOutcome::Refused},
        {"other type", json_body, 415,
         "a body of type application/json is not taken: send the recording as the body with Content-Type: "
         "text/plain",
         SubmitOutcome::Refused},
        {"name too long", post("good", "ABCDEFGHIJKLM"), 422, "longer than 12", SubmitOutcome::BadName},
        {"name with a control", post("good", "A\x1b[2JB"), 422, "control", SubmitOutcome::BadName},
        {"name not UTF-8", post("good", "A\xff"), 422, "UTF-8", SubmitOutcome::BadName},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        // The counters add up over the whole table, so each case is measured against the value
        // just before it.
        const std::uint64_t before = metrics.submissions(each.outcome);
        const json answer = call_json(each.request, each.status);
        EXPECT_NE(answer["error"].get<std::string>().find(each.error_holds), std::string::npos) << answer;
        EXPECT_EQ(metrics.submissions(each.outcome), before + 1);
    }
    EXPECT_FALSE(store.game(1));
    EXPECT_NE(log.find("signal 11"), std::string::npos) << "the verifier's fault is logged";
}

TEST_F(RoutesTest, NamesUpToTwelveCharactersAreTakenExactly) {
    verifier.outcomes["good"] = verified({crashed_round(10.0f)}, "canonical-good");
    // These twelve characters take 26 bytes in UTF-8, so a limit that counted bytes would refuse
    // them. The markup characters must come back unchanged: escaping belongs to the HTML pages,
    // not to the JSON or the store.
    const std::string pc_chars = "\u263A\u2665\u2592<&\"'\u00E9\u2302\u00BD\u2591\u2588";  // twelve
    EXPECT_EQ(call_json(post("good", pc_chars), 201)["rounds"][0]["initials_shown"], pc_chars);
    EXPECT_EQ(store.game(1)->name, pc_chars);
}

// The query carries a name too, and the form's field has to win over it.
TEST_F(RoutesTest, AFormCarriesTheRecordingAndTheName) {
    verifier.outcomes["rec"] = verified({crashed_round(10.0f)}, "canonical");
    Request form = post("");
    form.content_type = "multipart/form-data";
    form.is_form = true;
    form.form = {{"recording", "rec"}, {"name", "Ann"}};
    form.query["name"] = "ignored";
    EXPECT_EQ(call_json(form, 201)["rounds"][0]["initials_shown"], "Ann");
}

TEST_F(RoutesTest, OverTheRateAClientIsAnswered429WithRetryAfter) {
    // Two requests at once, then one a minute. The first two calls are answered 201 and 200, and
    // both use up the allowance, so a repeated game costs as much as a new one. The routes must be
    // rebuilt to take the new limiter.
    limiter = std::make_unique<RateLimiter>(1.0, 2.0);
    make_routes();
    verifier.outcomes["rec"] = verified({crashed_round(10.0f)}, "canonical");
    call(post("rec"));
    call(post("rec"));
    const Response third = call(post("rec"));
    EXPECT_EQ(third.status, 429);
    EXPECT_GE(std::stoi(header_of(third, "Retry-After")), 1);
    // Only the address differs. The answer is 200 and not 201 because the game is already stored.
    Request elsewhere = post("rec");
    elsewhere.client = "127.0.0.2";
    EXPECT_EQ(call(elsewhere).status, 200) << "another client has its own bucket";
    EXPECT_EQ(metrics.submissions(SubmitOutcome::RateLimited), 1u);
}

TEST_F(RoutesTest, AFullQueueIsAnswered503AndAStoppingServerAnswersTheWaiting) {
    verifier.outcomes["rec"] = verified({crashed_round(10.0f)}, "canonical");
    // With the gate closed, a replay that has started stays on the one worker until the test opens
    // it, so the states below do not depend on timing.
    verifier.close_gate();
    // Unlike call, this does not wait: it hands back the future so that several requests can be
    // pending together.
    auto answer = [this](const Request& request) {
        auto promise = std::make_shared<std::promise<Response>>();
        auto future = promise->get_future();
        router.dispatch(request, [promise](Response response) { promise->set_value(std::move(response)); });
        return future;
    };
    auto running = answer(post("rec"));
    // The first job must have left the queue before the second is sent; otherwise the second could
    // find the queue's place still taken and be turned away itself.
    ASSERT_TRUE(verifier.wait_started(1));
    auto waiting = answer(post("rec"));  // the queue's one place
    const Response full = call(post("rec"));
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(header_of(full, "Retry-After"), "5");

    // Must come before the pool is stopped: the job still waiting is run while the pool stops, and
    // this is what makes it answer 503 instead of replaying its game.
    routes->begin_shutdown();
    // Stopping waits for the running replay, which is held at the gate, so it has to happen on
    // another thread while this one opens the gate. The fixture's destructor stops the pool again,
    // so a second stop must do no harm.
    std::thread stopper([this] { pool.stop(); });
    verifier.open_gate();
    stopper.join();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(running.get().status, 201) << "a running replay finishes";
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get().status, 503) << "a waiting one is answered";
}

// The replay succeeds here and only the write fails, so the answer is a 503 that invites another
// try and not a 422 that blames the recording.
TEST_F(RoutesTest, AStoreThatCannotBeWrittenIsAnswered503) {
    verifier.outcomes["rec"] = verified({crashed_round(10.0f)}, "canonical");
    store.fail_writes = true;
    const Response answer = call(post("rec"));
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(header_of(answer, "Retry-After"), "5");
    EXPECT_NE(answer.body.find("the disk is full"), std::string::npos) << answer.body;
    EXPECT_EQ(metrics.submissions(SubmitOutcome::StoreUnavailable), 1u);
}

// Every route that reads the store answers 503 with the reason a client may see (not the log's story, which
// names hosts) and when to try again; the others are served.
TEST_F(RoutesTest, AStoreThatCannotBeReadIsAnswered503WithRetryAfterOnEveryRouteThatReadsIt) {
    // No game has been stored, so a route that took a failed read for an absent game would answer
    // 404 here.
    store.fail_reads = true;
    for (const Request& request :
         {get("/api/leaderboard"), get("/api/leaderboard", {{"period", "day"}, {"skill", "2"}}), get("/"),
          get("/games/1"), get("/games/1.txt"), get("/games/1.gif")}) {
        SCOPED_TRACE(request.path);
        const Response answer = call(request);
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(header_of(answer, "Retry-After"), "5");
        EXPECT_NE(answer.body.find("the database cannot be reached"), std::string::npos) << answer.body;
        EXPECT_EQ(answer.body.find("10.0.0.5"), std::string::npos) << answer.body;
    }
    EXPECT_EQ(call(get("/board.css")).status, 200);
    EXPECT_EQ(call(get("/board.js")).status, 200);
    EXPECT_EQ(call(get("/metrics")).status, 200);
}

// ---- Boards ----

TEST_F(RoutesTest, TheLeaderboardIsBestFirstTiesByEarlierSubmission) {
    // A and C tie at 50 points. A is sent at noon and C a second later, so A stands above C. "Old"
    // has the highest score but is three days older, so it leads the all-time board and is absent
    // from the day's.
    verifier.outcomes["a"] = verified({crashed_round(50.0f, 1.0f)}, "ca");
    verifier.outcomes["b"] = verified({crashed_round(80.0f, 5.0f)}, "cb");
    verifier.outcomes["c"] = verified({crashed_round(50.0f, 1.0f)}, "cc");
    verifier.outcomes["old"] = verified({crashed_round(99.0f, 1.0f)}, "cold");
    now_ms = kNoon - 3 * 86'400'000LL;
    call(post("old", "Old"));
    now_ms = kNoon;
    call(post("a", "A"));
    now_ms = kNoon + 1000;
    call(post("b", "B"));
    call(post("c", "C"));
    // Empties the board cache, so that what follows is read from the store.
    routes->forget_boards();

    const json all = call_json(get("/api/leaderboard"), 200);
    EXPECT_EQ(all["period"], "all");
    EXPECT_EQ(all["skill"], nullptr);
    std::vector<std::string> order;
    for (const json& entry : all["entries"]) order.push_back(entry["initials"]);
    EXPECT_EQ(order, (std::vector<std::string>{"Old", "B", "A", "C"}));
    EXPECT_EQ(all["entries"][1]["place"], 2);
    EXPECT_EQ(all["entries"][1]["submitted"], "2026-12-17T12:00:01Z");
    EXPECT_EQ(all["entries"][1]["level"], 5);

    // Each filter removes one game: the day removes Old, skill 1 removes B, which was played at 5,
    // and the limit of 1 cuts off C. A alone is left.
    const json day =
        call_json(get("/api/leaderboard", {{"period", "day"}, {"skill", "1"}, {"limit", "1"}}), 200);
    EXPECT_EQ(day["skill"], 1);
    ASSERT_EQ(day["entries"].size(), 1u);
    EXPECT_EQ(day["entries"][0]["initials"], "A");
}

// Scores run from 100 down to 76. Skipping 20 entries leads to place 21 with 100 - 20 = 80 points,
// and only 5 of the 10 entries asked for are left. The size field still counts the whole board,
// 25, and without a parameter the offset is 0.
TEST_F(RoutesTest, TheLeaderboardPagesWithAnOffsetAndSaysItsSize) {
    for (int i = 0; i < 25; ++i) {
        verifier.outcomes["g" + std::to_string(i)] =
            verified({crashed_round(static_cast<float>(100 - i))}, "c" + std::to_string(i));
        call(post("g" + std::to_string(i)));
    }
    routes->forget_boards();
    const json second = call_json(get("/api/leaderboard", {{"offset", "20"}, {"limit", "10"}}), 200);
    EXPECT_EQ(second["offset"], 20);
    EXPECT_EQ(second["size"], 25);
    ASSERT_EQ(second["entries"].size(), 5u);
    EXPECT_EQ(second["entries"][0]["place"], 21);
    EXPECT_EQ(second["entries"][0]["score"], 80);
    EXPECT_EQ(call_json(get("/api/leaderboard"), 200)["offset"], 0);
}

TEST_F(RoutesTest, BadLeaderboardQueriesAre400) {
    // Accepted are the periods the server knows, a whole skill from 1 to 5, a limit from 1 to 100
    // and an offset up to 1000000. Numbers must be plain digits: "1e2" is refused though it would
    // mean 100, and an empty limit is an error, not a request for the default. Each map holds one
    // key, which the trace below relies on.
    const std::map<std::string, std::string> bad[] = {
        {{"period", "month"}},  {{"skill", "0"}}, {{"skill", "6"}},   {{"skill", "2.5"}},
        {{"skill", "x"}},       {{"limit", "0"}}, {{"limit", "101"}}, {{"limit", "-1"}},
        {{"limit", "1e2"}},     {{"limit", ""}},  {{"offset", "-1"}}, {{"offset", "x"}},
        {{"offset", "1000001"}}};
    for (const auto& query : bad) {
        SCOPED_TRACE(query.begin()->first + "=" + query.begin()->second);
        EXPECT_TRUE(call_json(get("/api/leaderboard", query), 400).contains("error"));
    }
}

TEST_F(RoutesTest, TheBoardPageShowsInitialsEscapedAndExact) {
    VerifiedRound typed = crashed_round(140.0f);
    typed.new_best = true;
    // Mixes characters that HTML must escape with others that must pass through untouched. The
    // page is searched for the escaped form and then for the raw one, which must be absent.
    typed.initials = "<&\"\u263A\u2592";
    verifier.outcomes["rec"] = verified({typed}, "canonical");
    call(post("rec"));
    const Response page_answer = call(get("/"));
    EXPECT_EQ(page_answer.status, 200);
    EXPECT_EQ(page_answer.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(header_of(page_answer, "Content-Security-Policy"), kContentSecurityPolicy);
    const std::string& html = page_answer.content();
    EXPECT_NE(html.find("<td class=\"initials\"><span>&lt;&amp;&quot;\u263A\u2592</span></td>"),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("<&\""), std::string::npos);
    EXPECT_NE(html.find("href=\"/games/1\""), std::string::npos);
    EXPECT_NE(html.find("href=\"/games/1.txt\""), std::string::npos);
    EXPECT_NE(html.find("href=\"/games/1.gif\""), std::string::npos);
    EXPECT_NE(html.find("<link rel=\"stylesheet\" href=\"/board.css\">"), std::string::npos);
    // One script, a file of the site's own that the policy's script-src 'self' takes: no inline script.
    const std::size_t script = html.find("<script");
    // If the page had no script at all, the search would give npos and substr would throw, so the
    // test fails in that case too.
    EXPECT_EQ(html.substr(script, std::string_view(kBoardScriptTag).size()), kBoardScriptTag);
    EXPECT_EQ(html.find("<script", script + 1), std::string::npos);
    EXPECT_EQ(html.find("style="), std::string::npos);
    EXPECT_EQ(call(get("/board.css")).content_type, "text/css; charset=utf-8");
    const Response marks = call(get("/board.js"));
    EXPECT_EQ(marks.status, 200);
    EXPECT_EQ(marks.content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(header_of(marks, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(marks.content(), board_js());
    // It writes text only, never markup.
    EXPECT_EQ(board_js().find("innerHTML"), std::string::npos);
}

// After a submission: the answer links to the board's page that holds the entry, its row the link's target,
// and says of how many; the page shows that row, today's time, an older day's date, and the pages around.
TEST_F(RoutesTest, TheAnswerLinksToTheBoardPageThatHoldsTheEntry) {
    now_ms = kNoon - 2 * 86'400'000LL;
    verifier.outcomes["old"] = verified({crashed_round(500.0f)}, "cold");
    call(post("old", "Old"));
    now_ms = kNoon;
    // These 24 games score 200 down to 177, all above the 150 sent last. That one is therefore
    // 25th of the day, and 26th of the week and of all time, where the 500 from two days before
    // counts too. Odd numbers are played at skill 1, which gives the 12 entries expected on that
    // level's board.
    for (int i = 0; i < 24; ++i) {
        verifier.outcomes["g" + std::to_string(i)] = verified(
            {crashed_round(static_cast<float>(200 - i), i % 2 ? 1.0f : 3.0f)}, "c" + std::to_string(i));
        call(post("g" + std::to_string(i)));
    }
    now_ms = kNoon + 90 * 60 * 1000;  // 13:30
    verifier.outcomes["mine"] = verified({crashed_round(150.0f)}, "cmine");
    const json answer = call_json(post("mine", "Me"), 201);
    const std::int64_t id = answer["id"];
    const json& round = answer["rounds"][0];
    EXPECT_EQ(round["places"], (json{{"day", 25}, {"week", 26}, {"all", 26}}));
    EXPECT_EQ(round["board_sizes"], (json{{"day", 25}, {"week", 26}, {"all", 26}}));
    EXPECT_EQ(answer["board"], "/?period=day&page=2#game-" + std::to_string(id));

    // Place 25 falls on the second and last page of the day's board, so the page must offer a
    // previous link and no next one. The previous link leaves out the page number because it leads
    // to the first page.
    const std::string second = call(get("/", {{"period", "day"}, {"page", "2"}})).content();
    EXPECT_NE(second.find("<tr id=\"game-" + std::to_string(id) + "\"><td>25</td>"), std::string::npos)
        << second;
    EXPECT_NE(second.find("<time datetime=\"2026-12-17T13:30:00Z\">13:30</time>"), std::string::npos);
    EXPECT_NE(second.find("page 2 of 2"), std::string::npos);
    EXPECT_NE(second.find("href=\"/?period=day\">previous"), std::string::npos);
    EXPECT_EQ(second.find(">next<"), std::string::npos);
    EXPECT_EQ(second.find("id=\"game-1\""), std::string::npos) << "yesterday's game is not today's";
    const std::string front = call(get("/")).content();
    EXPECT_NE(front.find("<time datetime=\"2026-12-15T12:00:00Z\">2026-12-15</time>"), std::string::npos);
    EXPECT_NE(front.find("href=\"/?period=day&page=2\">more of Today"), std::string::npos);
    EXPECT_NE(front.find("href=\"/play/\""), std::string::npos);
    // A level's board, from the links on every table.
    EXPECT_NE(front.find("href=\"/?period=all&skill=1\""), std::string::npos);
    const std::string level = call(get("/", {{"period", "all"}, {"skill", "1"}})).content();
    EXPECT_NE(level.find("All time, skill 1 <small>12 entries</small>"), std::string::npos) << level;
    // Pages count from 1, and a page that is zero, negative or not a number is a bad request, not
    // the first page.
    for (const char* bad : {"0", "x", "-2"})
        EXPECT_EQ(call(get("/", {{"period", "day"}, {"page", bad}})).status, 400) << bad;
    EXPECT_EQ(call(get("/", {{"period", "year"}})).status, 400);
}

// The first verified submission under a name claims it: its answer gives the token once, and the store keeps
// only the token's digest; a later one needs the token, by header or form field.
TEST_F(RoutesTest, ANameIsClaimedByItsFirstVerifiedSubmission) {
    // Each body has a canonical text of its own, except "dup", which gets "ca" like "a" and so is
    // the same play under another body.
    for (const char* each : {"a", "b", "c", "d", "e", "dup"})
        verifier.outcomes[each] =
            verified({crashed_round(10.0f)}, std::string("c") + (each == std::string("dup") ? "a" : each));
    const json first = call_json(post("a", "Zo\u00eb"), 201);
    ASSERT_TRUE(first["claim_token"].is_string());
    const std::string token = first["claim_token"];
    ASSERT_EQ(store.names.size(), 1u);
    EXPECT_EQ(store.names.begin()->second, digest_of(token));

    // The name is written in capitals, with the diaeresis as a separate combining character. It
    // still has to match the one claimed above, so names are compared after folding case and
    // composing characters.
    const json taken = call_json(post("b", "ZOE\u0308"), 409);
    EXPECT_EQ(taken["error"], "that name is taken: send your claim token, or choose another name");
    Request wrong = post("b", "zo\u00eb");
    // Well formed but belonging to no claim, so the answer is the same 409 as with no token. The
    // malformed one further down is a different error, 422.
    wrong.authorization = "Bearer " + new_claim_token();
    call_json(wrong, 409);
    Request bad = post("b", "zo\u00eb");
    bad.authorization = "Bearer not-a-token";
    call_json(bad, 422);

    Request header = post("b", "zo\u00eb");
    header.authorization = "Bearer " + token;
    // The right token lets the game in, but the field stays null: the token is shown only when the
    // name is first claimed.
    EXPECT_EQ(call_json(header, 201)["claim_token"], nullptr);
    // Built from get, so it has neither a text content type nor a name in the query: the
    // recording, the name and the token can come only from the form.
    Request form = get("/api/games");
    form.method = "POST";
    form.is_form = true;
    form.form = {{"recording", "c"}, {"name", "ZO\u00cb"}, {"claim_token", token}};
    call_json(form, 201);
    EXPECT_EQ(store.names.size(), 1u);

    // A nameless game claims nothing; a game that is not stored (the same play again) holds no name.
    EXPECT_EQ(call_json(post("d"), 201)["claim_token"], nullptr);
    EXPECT_EQ(call_json(post("dup", "Late"), 200)["claim_token"], nullptr);
    // The fake store's keys are the folded names. The lookup has to be in lower case, or it would
    // find nothing even if the name had been claimed.
    EXPECT_EQ(store.names.count("late"), 0u);
    store.fail_writes = true;
    call_json(post("e", "Ivy"), 503);
    EXPECT_EQ(store.names.count("ivy"), 0u) << "freed again: its token was never given";
}

// A player's page: the name's games (however its case was typed), the best of each period, the plot's points
// its scores in time order; the board's initials lead to it; the name escaped everywhere.
TEST_F(RoutesTest, APlayersPageShowsTheirBestTheirGamesAndAPlotOfTheirScores) {
    // Sent 6 days ago, 3 days ago and today. Today's best is therefore 60, while the week's and
    // the all-time best are both 90, and the plot must keep the order of time, 40, 90, 60, and not
    // sort by score.
    const float scores[] = {40.0f, 90.0f, 60.0f};
    std::string token;
    for (int i = 0; i < 3; ++i) {
        verifier.outcomes["p" + std::to_string(i)] =
            verified({crashed_round(scores[i])}, "cp" + std::to_string(i));
        now_ms = kNoon - (2 - i) * 3 * 86'400'000LL;  // 6 and 3 days ago, today
        // The middle game spells the name in the other case. All three must land on one page,
        // whose heading uses the newest game's spelling.
        Request sent = post("p" + std::to_string(i), i == 1 ? "A<b>&" : "a<B>&");
        sent.authorization = token.empty() ? "" : "Bearer " + token;
        const json answer = call_json(sent, 201);
        // The first game claims the name, and the later two are accepted only because they send
        // this token.
        if (token.empty()) token = answer["claim_token"];
    }
    verifier.outcomes["other"] = verified({crashed_round(99.0f)}, "cother");
    call(post("other", "Other"));
    const Response answer = call(get("/players/A%3Cb%3E&"));
    ASSERT_EQ(answer.status, 404) << "the path is decoded by the server, not here";
    const Response player_page = call(get("/players/A<B>&"));
    ASSERT_EQ(player_page.status, 200);
    EXPECT_EQ(player_page.content_type, "text/html; charset=utf-8");
    const std::string& html = player_page.content();
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("<h1>warptrail: a&lt;B&gt;&amp;</h1>"), std::string::npos)
        << "the newest game's name";
    EXPECT_NE(html.find("<th>Today</th><td class=\"score\">60</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<th>This week</th><td class=\"score\">90</td>"), std::string::npos);
    EXPECT_NE(html.find("<th>All time</th><td class=\"score\">90</td>"), std::string::npos);
    std::vector<std::string> plotted;
    // Collects each plotted score in page order. The marker data-score=" is 12 characters long, so
    // the value starts 12 past the match and ends at the next quote.
    for (std::size_t at = html.find("data-score=\""); at != std::string::npos;
         at = html.find("data-score=\"", at + 1))
        plotted.push_back(html.substr(at + 12, html.find('"', at + 12) - at - 12));
    EXPECT_EQ(plotted, (std::vector<std::string>{"40", "90", "60"}));
    EXPECT_NE(html.find(">score</text>"), std::string::npos);
    EXPECT_NE(html.find(">submitted (UTC)</text>"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("href=\"/games/1\""), std::string::npos);
    EXPECT_NE(html.find("href=\"/play/\""), std::string::npos);
    // The whole page is searched, so a 99 that turned up in a coordinate or a link would fail this
    // as well.
    EXPECT_EQ(html.find("99"), std::string::npos) << "another player's game";

    routes->forget_boards();
    const std::string board = call(get("/")).content();
    EXPECT_NE(
        board.find(
            "<a href=\"/players/a%3CB%3E%26\" title=\"a&lt;B&gt;&amp;\"><span>a&lt;B&gt;&amp;</span></a>"),
        std::string::npos)
        << board;
    EXPECT_NE(call(get("/games/1")).content().find("content=\"warptrail: a&lt;B&gt;&amp;, 40 points\""),
              std::string::npos)
        << "the film's tags escaped";
    EXPECT_EQ(call(get("/players/nobody")).status, 404);
    EXPECT_EQ(call(get("/players/")).status, 404);
    // Thirteen characters, one more than a name may have, give the same 404 as a name nobody has
    // used.
    EXPECT_EQ(call(get("/players/" + std::string(13, 'x'))).status, 404);
}

// The last digit picks the suffix unless the last two digits are 11 to 13: 21 gives 21st but 11
// gives 11th, and 112 gives 112th although 2 alone gives 2nd.
TEST(Ordinal, SaysTheEnglishSuffix) {
    const std::pair<std::int64_t, const char*> rows[] = {
        {1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},     {11, "11th"},   {12, "12th"},
        {13, "13th"}, {21, "21st"}, {22, "22nd"}, {101, "101st"}, {112, "112th"}, {0, "0th"}};
    for (const auto& [number, text] : rows) EXPECT_EQ(ordinal(number), text);
}

TEST_F(RoutesTest, BoardsComeFromACacheThatAStoredGameEmpties) {
    verifier.outcomes["a"] = verified({crashed_round(10.0f)}, "ca");
    verifier.outcomes["b"] = verified({crashed_round(20.0f)}, "cb");
    call(post("a"));
    call(get("/"));
    call(get("/api/leaderboard"));
    // Taken after both boards have been fetched once, so the repeated requests must add no reads.
    // The test makes no call to forget_boards, because storing the second game has to empty the
    // cache by itself.
    const int reads = store.board_reads;
    call(get("/"));
    call(get("/api/leaderboard"));
    EXPECT_EQ(store.board_reads, reads) << "read again within the cache's second";
    call(post("b"));
    EXPECT_EQ(call_json(get("/api/leaderboard"), 200)["entries"].size(), 2u) << "stale after a store";
}

TEST_F(RoutesTest, RecordingsHaveADiskBudgetPerAddressAndInAll) {
    // Each recording 1 KiB; an address may keep 2 a day.
    recording_kib = std::make_unique<RateLimiter>(2.0 / 1440, 2.0);
    recordings_budget_bytes = 4 * 1024;
    make_routes();
    // The canonical text is what takes up disk, so each game is 1024 copies of its own letter:
    // exactly 1 KiB, and no two alike.
    for (const char* game : {"a", "b", "c", "d", "e"})
        verifier.outcomes[game] = verified({crashed_round(10.0f)}, std::string(1024, *game));
    const auto from = [](const char* game, const char* client) {
        Request request = post(game);
        request.client = client;
        return request;
    };
    EXPECT_EQ(call(from("a", "10.0.0.1")).status, 201);
    EXPECT_EQ(call(from("b", "10.0.0.1")).status, 201);
    const Response over = call(from("c", "10.0.0.1"));
    EXPECT_EQ(over.status, 429);
    EXPECT_NE(over.content().find("this address has stored its share of recordings for today"),
              std::string::npos);
    // At this rate 1 KiB comes back in 720 minutes, so ten minutes is a loose lower bound that
    // still tells this wait from the short one of a busy server.
    EXPECT_GE(std::stoi(header_of(over, "Retry-After")), 600);
    // The same game that was just refused is now new, so the refusal stored nothing. With the next
    // one the total is exactly 4 KiB, which is still allowed; only the fifth game goes over.
    EXPECT_EQ(call(from("c", "10.0.0.2")).status, 201) << "another address has its own";
    EXPECT_EQ(call(from("d", "10.0.0.3")).status, 201);
    const Response full = call(from("e", "10.0.0.4"));
    EXPECT_EQ(full.status, 507) << "the board's 4 KiB are taken";
    EXPECT_NE(full.content().find("the board is full"), std::string::npos);
    // The address's share and the board's total are counted under one outcome, so one 429 and one
    // 507 make 2.
    EXPECT_NE(metrics.exposition({}).find("outcome=\"over_budget\"} 2"), std::string::npos);
}

// ---- Stored games, the page's files ----

TEST_F(RoutesTest, AStoredGameHasItsRecordingFilmPageAndPicture) {
    verifier.outcomes["rec"] = verified({crashed_round(10.0f)}, "# warptrail recording: --format 2\n");
    call(post("rec"));
    const Response text = call(get("/games/1.txt"));
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.content_type, "text/plain; charset=utf-8");
    // The download is the canonical text, not the body that was posted, which was just "rec".
    EXPECT_EQ(text.body, "# warptrail recording: --format 2\n");

    const Response film = call(get("/games/1"));
    EXPECT_EQ(film.status, 200);
    const std::string start = std::string("<!doctype html><html><head>") + std::string(kServerMeta) +
                              std::string(kFilmBase) + "<title>t</title>";
    EXPECT_EQ(film.content().substr(0, start.size()), start);
    EXPECT_TRUE(film.content().ends_with("</header>\n</body></html>")) << "the header at the body's start";
    // What a shared link shows: the game's score, date and place.
    EXPECT_NE(
        film.content().find("<meta property=\"og:title\" content=\"warptrail: a verified game, 10 points\">"),
        std::string::npos)
        << film.content();
    EXPECT_NE(film.content().find(
                  "<meta property=\"og:description\" content=\"A game of warptrail, its score proved "
                  "by replaying it: 10 points at skill 3, 2026-12-17, 1st of all time.\">"),
              std::string::npos);
    EXPECT_NE(film.content().find("<meta name=\"twitter:card\" content=\"summary\">"), std::string::npos);

    const Response gif = call(get("/games/1.gif"));
    EXPECT_EQ(gif.status, 200);
    EXPECT_EQ(gif.content_type, "image/gif");
    // Asserted because the next line dereferences it; the other picture answers are guarded in the
    // same way.
    ASSERT_TRUE(gif.file_body) << "sent from the kept file, not from a copy in memory";
    EXPECT_TRUE(gif.file_body->read().starts_with("GIF89a"));
    const Response again = call(get("/games/1.gif"));
    ASSERT_TRUE(again.file_body);
    EXPECT_EQ(again.file_body->read(), gif.file_body->read());
    EXPECT_EQ(verifier.animations, 1) << "made once, then kept";

    // The still: its own kind, kept beside the GIF, tagged, and 304 when the tag is sent back.
    const Response still = call(get("/games/1.png"));
    EXPECT_EQ(still.status, 200);
    EXPECT_EQ(still.content_type, "image/png");
    ASSERT_TRUE(still.file_body);
    EXPECT_TRUE(still.file_body->read().starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(verifier.stills, 1);
    const std::string tag = header_of(still, "ETag");
    // The tag is made of the kind, the game's id and the file's size, so it can be predicted from
    // the answer itself.
    EXPECT_EQ(tag, "\"png-1-" + std::to_string(still.file_body->read().size()) + "\"");
    EXPECT_EQ(header_of(still, "Cache-Control"), "public, max-age=86400");
    Request revalidated = get("/games/1.png");
    revalidated.if_none_match = tag;
    const Response unchanged = call(revalidated);
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_FALSE(unchanged.file_body);
    EXPECT_EQ(verifier.stills, 1) << "made once, then kept";
    EXPECT_TRUE(pictures.open(1) && stills.open(1)) << "the two kinds kept apart in one folder";

    // An unknown id, a name that is no number, an unknown or doubled extension, a negative id, an
    // empty one and a trailing slash are all 404, none of them 400.
    for (const char* missing : {"/games/2", "/games/2.txt", "/games/2.gif", "/games/2.png", "/games/x",
                                "/games/1.jpg", "/games/-1", "/games/", "/games/1/", "/games/1.png.png"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(call(get(missing)).status, 404);
    }
}

// The film page's header says what the store holds, escaped; its preview picture is named only from the
// operator's --public-url (a request's Host never reaches the routes).
TEST_F(RoutesTest, AFilmPageSaysWhoWhenAndWhereAndNamesItsStillFromThePublicUrlOnly) {
    // Put straight into the store, so no submission, claim or upload check is involved and the
    // test decides exactly what the page has to show. The 30 is the better round, so it is the one
    // marked as ranked.
    NewGame sent;
    sent.game = verified({crashed_round(10.0f), crashed_round(30.0f)}, "film").game;
    // Markup and a control character together: the page is expected to escape the first and to
    // drop the second.
    sent.game.rounds[1].initials = "<b>\x01";
    sent.game.rounds[1].new_best = true;
    sent.name = "Kim & co";
    sent.submitted_unix_ms = kNoon;
    store.add_game(sent);
    const Request request = get("/games/1");
    for (const std::string& url : {std::string(), std::string("https://scores.example.org")}) {
        SCOPED_TRACE(url);
        public_url = url;
        make_routes();
        const std::string html = call(request).content();
        const std::size_t header =
            html.find("<header id=\"wt-film-head\" data-board=\"/?period=day#game-1\">");
        ASSERT_NE(header, std::string::npos) << html;
        EXPECT_LT(html.find("</head>"), header) << "in the body";
        EXPECT_NE(html.find("<span class=\"wt-who\">&lt;b&gt;</span> <small>sent as <a "
                            "href=\"/players/Kim%20%26%20co\">Kim &amp; co</a></small>"),
                  std::string::npos)
            << html;
        EXPECT_NE(html.find("<ol class=\"wt-rounds\"><li><b>10</b> points, skill 3</li><li "
                            "class=\"wt-ranked\"><b>30</b> points, skill 3</li></ol>"),
                  std::string::npos)
            << html;
        EXPECT_NE(html.find("<time datetime=\"2026-12-17T12:00:00Z\">2026-12-17 12:00 UTC</time> \u00b7 <a "
                            "class=\"wt-place\" href=\"/?period=day#game-1\">1st today</a>"),
                  std::string::npos)
            << html;
        // The comparisons below work both ways: with a public URL the picture tags must be there,
        // and without one they must be absent, with the card falling back to the small form.
        const bool named = !url.empty();
        EXPECT_EQ(
            html.find("<meta property=\"og:image\" content=\"https://scores.example.org/games/1.png\">") !=
                std::string::npos,
            named);
        EXPECT_EQ(
            html.find("<meta name=\"twitter:image\" content=\"https://scores.example.org/games/1.png\">") !=
                std::string::npos,
            named);
        EXPECT_NE(html.find(std::string("<meta name=\"twitter:card\" content=\"") +
                            (named ? "summary_large_image" : "summary") + "\">"),
                  std::string::npos);
    }
}

TEST_F(RoutesTest, APictureThatCannotBeMadeIsAnErrorRememberedAndNotKept) {
    verifier.outcomes["rec"] = verified({crashed_round(10.0f)}, "no picture");
    call(post("rec"));
    // Five requests, but the count below allows a single attempt at making the picture. Each
    // request still gets its 500.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(call(get("/games/1.gif")).status, 500);
    EXPECT_EQ(verifier.animations, 1) << "a failure is remembered: not tried again at every request";
    EXPECT_FALSE(pictures.open(1));
}

TEST_F(RoutesTest, OnADiskUnderItsFloorAPictureIsServedWithoutBeingKept) {
    verifier.outcomes["rec"] = verified({crashed_round(10.0f)}, "# warptrail recording: --format 2\n");
    call(post("rec"));
    // Lowered only after the game is stored, and well below the budget's 1 MiB. The picture is
    // still made and sent, but the cache must not hold it afterwards.
    disk_free_bytes = 1000;
    const Response gif = call(get("/games/1.gif"));
    EXPECT_EQ(gif.status, 200);
    EXPECT_TRUE(gif.content().starts_with("GIF89a"));
    EXPECT_FALSE(pictures.open(1));
    EXPECT_NE(log.find("served without being kept"), std::string::npos) << log;
}

TEST_F(RoutesTest, PicturesNeverTakeASubmissionsWorker) {
    verifier.outcomes["rec"] = verified({crashed_round(10.0f)}, "# warptrail recording: --format 2\n");
    verifier.outcomes["held"] = verified({crashed_round(20.0f)}, "held");
    call(post("rec"));
    // The one replay worker held by a submission, and its queue's one place taken.
    verifier.close_gate();
    auto promise = std::make_shared<std::promise<Response>>();
    router.dispatch(post("held"), [promise](Response response) { promise->set_value(std::move(response)); });
    // The count runs from the start of the test and the first submission was the first replay, so
    // the held one is the second.
    ASSERT_TRUE(verifier.wait_started(2));
    // Takes the queue's last place, and its answer is of no interest. If pictures shared this
    // pool, the request below would be turned away as busy; it gets its 200 because they have a
    // pool of their own.
    router.dispatch(post("held"), [](Response) {});
    EXPECT_EQ(call(get("/games/1.gif")).status, 200);
    verifier.open_gate();
    EXPECT_EQ(promise->get_future().get().status, 201);
}

TEST_F(RoutesTest, CrawlersMayFetchPreviewsButNotTheCostlyParts) {
    const Response robots = call(get("/robots.txt"));
    EXPECT_EQ(robots.status, 200);
    EXPECT_EQ(robots.body,
              "User-agent: *\nDisallow: /games/*.gif\nDisallow: /games/*.txt\nDisallow: /api/\n");
    verifier.outcomes["rec"] = verified({crashed_round(10.0f)}, "c");
    call(post("rec"));
    const std::string html = call(get("/")).content();
    // The closing quote belongs to each pattern; without it, "/games/1" would also match the links
    // to the text and the picture.
    for (const char* link : {"/games/1\"", "/games/1.txt\"", "/games/1.gif\""})
        EXPECT_NE(html.find(std::string("<a rel=\"nofollow\" href=\"") + link), std::string::npos) << link;
}

std::string gunzip(const std::string& bytes) {
    z_stream stream{};
    // 15 is zlib's largest window, and adding 16 makes it expect a gzip header and trailer instead
    // of its own format.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return "";
    std::string out(1u << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // Everything is unpacked in one call, so the result must fit the 1 MiB buffer; kWasm is about
    // 43 kB. Output that is too long and input that is cut short both end without Z_STREAM_END and
    // give "".
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "";
}

TEST_F(RoutesTest, ThePagesFilesAreCompressedOnceAndRevalidatedByTheirTag) {
    Request plain = get("/play/warptrail.wasm");
    Request gzip = plain;
    gzip.accepts_gzip = true;
    const Response whole = call(plain);
    const Response packed = call(gzip);
    EXPECT_EQ(whole.content(), kWasm);
    EXPECT_EQ(header_of(whole, "Content-Encoding"), "");
    EXPECT_EQ(header_of(packed, "Content-Encoding"), "gzip");
    EXPECT_LT(packed.content().size(), kWasm.size() / 4);
    EXPECT_EQ(gunzip(packed.content()), kWasm);
    EXPECT_EQ(packed.content_type, "application/wasm");
    EXPECT_EQ(header_of(packed, "Vary"), "Accept-Encoding");
    EXPECT_EQ(header_of(whole, "Cache-Control"), "no-cache");
    const std::string tag = header_of(whole, "ETag");
    EXPECT_TRUE(tag.size() > 10 && tag.front() == '"' && tag.back() == '"') << tag;
    EXPECT_NE(header_of(packed, "ETag"), tag) << "each coding its own tag";
    // Unchanged: 304 without a body, for either coding.
    for (Request request : {plain, gzip}) {
        // The right tag comes second in a list, so the whole header must be searched. The inner
        // call runs before the assignment takes effect, so it is a plain request that returns the
        // tag.
        request.if_none_match = "\"other\", " + header_of(call(request), "ETag");
        const Response again = call(request);
        EXPECT_EQ(again.status, 304);
        EXPECT_EQ(again.content(), "");
    }
    // A name that carries its digest is kept for a year; a file too small to gain is sent as it is.
    EXPECT_EQ(header_of(call(get("/play/warptrail.0123abcd.wasm")), "Cache-Control"),
              "public, max-age=31536000, immutable");
    Request script = get("/play/warptrail.js");
    script.accepts_gzip = true;
    EXPECT_EQ(header_of(call(script), "Content-Encoding"), "");
    // The film page too.
    verifier.outcomes["rec"] = verified({crashed_round(10.0f)}, "c");
    call(post("rec"));
    Request film = get("/games/1");
    film.accepts_gzip = true;
    film.if_none_match = header_of(call(film), "ETag");
    EXPECT_EQ(call(film).status, 304);
}

TEST_F(RoutesTest, MetricsBehindATokenOrOnAListenerOfTheirOwn) {
    EXPECT_EQ(call(get("/metrics")).status, 200) << "public by default";
    metrics_token = "s3cret";
    make_routes();
    struct Case {
        const char* authorization;
        int status;
    };
    // The refused cases are no header, a wrong token of the right length, a token one character
    // short, and the right token without its scheme.
    for (const Case& each : {Case{"", 401}, Case{"Bearer wrong!", 401}, Case{"Bearer s3cre", 401},
                             Case{"s3cret", 401}, Case{"Bearer s3cret", 200}}) {
        Request request = get("/metrics");
        request.authorization = each.authorization;
        const Response answer = call(request);
        EXPECT_EQ(answer.status, each.status) << each.authorization;
        if (each.status == 401) {
            EXPECT_EQ(header_of(answer, "WWW-Authenticate"), "Bearer");
        } else {
            EXPECT_NE(answer.content().find("warptrail_submissions_total"), std::string::npos);
        }
    }
    // Now the main router must not know the route at all, hence 404 and not 401. The same Routes
    // installs it on a separate router, which answers without a token because the token has been
    // cleared.
    metrics_token.clear();
    metrics_on_main = false;
    make_routes();
    EXPECT_EQ(call(get("/metrics")).status, 404);
    Router own;
    routes->install_metrics(own);
    auto promise = std::make_shared<std::promise<Response>>();
    own.dispatch(get("/metrics"), [promise](Response response) { promise->set_value(std::move(response)); });
    EXPECT_EQ(promise->get_future().get().status, 200);
}

TEST_F(RoutesTest, OnlyThePageFolderOwnFilesAreServed) {
    const Response front = call(get("/play/"));
    EXPECT_EQ(front.status, 200);
    // The folder's own address serves warptrail.html with the server's meta tags put in right
    // after the head opens, and asking for the file by name gives the same bytes.
    EXPECT_EQ(front.content(), std::string("<!doctype html><html><head>") + std::string(kServerMeta) +
                                   "<title>t</title></head><body></body></html>");
    EXPECT_EQ(header_of(front, "Content-Security-Policy"), kContentSecurityPolicy);
    EXPECT_EQ(call(get("/play/warptrail.html")).content(), front.content());
    const Response script = call(get("/play/warptrail.js"));
    EXPECT_EQ(script.content(), "console.log(1);");
    EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(header_of(script, "X-Content-Type-Options"), "nosniff");
    // The path with ".." names a file that does exist next to the page folder, so its 404 is a
    // refusal. The percent-encoded form must not be decoded a second time into the same path.
    for (const char* refused :
         {"/play/sub/inner.js", "/play/sub", "/play/sub/", "/play/.hidden", "/play/link.txt",
          "/play/../outside.txt", "/play/%2e%2e/outside.txt", "/play/missing.js"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(call(get(refused)).status, 404);
    }
    // Without the trailing slash a browser would resolve the page's relative links against the
    // site's root, so the address is redirected instead of served.
    const Response folder = call(get("/play"));
    EXPECT_EQ(folder.status, 301);
    EXPECT_EQ(header_of(folder, "Location"), "/play/");
}

// ---- Health, metrics, the router ----

TEST_F(RoutesTest, HealthFollowsTheStore) {
    EXPECT_EQ(call_json(get("/healthz"), 200), (json{{"status", "ok"}}));
    // A switch on the fake, so the same routes must notice the change at the next request, and the
    // body says only that the store is unreachable.
    store.fail_reads = true;
    EXPECT_EQ(call_json(get("/healthz"), 503), (json{{"status", "unreachable"}}));
}

TEST_F(RoutesTest, MetricsCountSubmissionsVerificationsAndAnswers) {
    verifier.outcomes["rec"] = verified({crashed_round(10.0f)}, "canonical");
    call(post("rec"));
    // No outcome is filed for this body, so it counts as one refused submission and one refused
    // verification. It adds no processor time, which leaves the total at the 0.004 of the verified
    // game.
    call(post("junk"));
    call(get("/nowhere"));
    const Response text = call(get("/metrics"));
    EXPECT_EQ(text.content_type, "text/plain; version=0.0.4; charset=utf-8");
    // Each line is searched for together with its newline, so a count of 1 cannot be matched by
    // the start of 10 or 12. The 404 comes from a path that has no route, so those answers are
    // counted too.
    for (const char* line : {"warptrail_submissions_total{outcome=\"created\"} 1",
                             "warptrail_submissions_total{outcome=\"refused\"} 1",
                             "warptrail_verifications_total{result=\"verified\"} 1",
                             "warptrail_verifications_total{result=\"refused\"} 1",
                             "warptrail_verification_cpu_seconds_total 0.004000", "warptrail_queue_length 0",
                             "warptrail_http_requests_total{status=\"201\"} 1",
                             "warptrail_http_requests_total{status=\"404\"} 1"})
        EXPECT_NE(text.body.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << text.body;
}

TEST_F(RoutesTest, EveryAnswerCarriesTheSecurityHeadersAndAWrongMethodIs405) {
    Request wrong = get("/api/games");
    const Response not_allowed = call(wrong);
    EXPECT_EQ(not_allowed.status, 405);
    EXPECT_EQ(header_of(not_allowed, "Allow"), "POST");
    Request put = get("/");
    put.method = "PUT";
    EXPECT_EQ(header_of(call(put), "Allow"), "GET, HEAD");
    Request head = get("/healthz");
    // HEAD has no handler of its own in the Allow list's sense: it is accepted wherever GET is, as
    // the header checked above says.
    head.method = "HEAD";
    EXPECT_EQ(call(head).status, 200);
    // An error from the router, a path without a route and an ordinary answer: the headers must be
    // on all three, whoever produced the response.
    for (const Response& response : {not_allowed, call(get("/missing")), call(get("/healthz"))}) {
        EXPECT_EQ(header_of(response, "X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(header_of(response, "Referrer-Policy"), "no-referrer");
    }
}

// The table of submission outcomes: a row for each, in order, each with a status, an answer and (but for the
// unforeseen fault, counted as a 500 answer) a metric; every metric is some outcome's, and a 503 or 429 says
// when to try again.
TEST(SubmissionRows, EveryOutcomeHasAStatusATextAndAMetric) {
    // Ties the count to the last enumerator. A new outcome therefore goes before Fault, with its
    // row at the same position in the table, or this line or the order check below fails.
    static_assert(kSubmissionCount == static_cast<std::size_t>(Submission::Fault) + 1);
    std::set<SubmitOutcome> counted;
    for (std::size_t i = 0; i < kSubmissionCount; ++i) {
        const SubmissionRow& row = kSubmissionRows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<std::size_t>(row.kind), i) << "rows in the order of Submission";
        EXPECT_GE(row.status, 200);
        EXPECT_LT(row.status, 600);
        // Only a stored game answers with its JSON; every other answer is a text.
        EXPECT_EQ(row.text == nullptr, row.status == 200 || row.status == 201);
        if (row.text != nullptr) {
            EXPECT_STRNE(row.text, "");
        }
        // Fault is the one outcome without a metric. The others are gathered in a set, because
        // several outcomes may share a metric and the final check only asks that each metric is
        // reached by at least one.
        EXPECT_EQ(row.metric.has_value(), row.kind != Submission::Fault);
        if (row.metric) counted.insert(*row.metric);
        EXPECT_EQ(row.retry_after != RetryAfter::None, row.status == 503 || row.status == 429);
        // A server-side failure has to leave a line in the log; the exception is the busy answer,
        // which is expected under load.
        if (row.status >= 500) {
            EXPECT_TRUE(row.log != nullptr || row.retry_after == RetryAfter::Busy);
        }
    }
    EXPECT_EQ(counted.size(), kSubmitOutcomeCount) << "a metric no outcome counts";
}

}  // namespace
}  // namespace warptrail::server
