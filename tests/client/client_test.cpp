// SPDX-License-Identifier: MIT
// The client's parts that need no board: the board's address, every kind of answer told, and the claim
// tokens' file (its modes, its links refused, its bad lines kept and warned of).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/board_client.h"
#include "client/private/answer.h"
#include "client/private/claim_tokens.h"
#include "support/scratch_dir.h"

namespace warptrail {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BoardAddress, TakesHttpAndHttpsAndSaysWhyNotOthers) {
    struct Case {
        const char* url;
        const char* base;  // nullptr: refused, `error` then holds `refusal`
        const char* origin;
        bool keeps_secrets;
        const char* refusal;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", "http://127.0.0.1:8080", true, ""},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", "http://127.0.0.1:8080", true, ""},
        {"https://Board.Example", "https://board.example", "https://board.example:443", true, ""},
        {"https://board.example/scores//", "https://board.example/scores", "https://board.example:443", true,
         ""},
        {"http://board.example", "http://board.example", "http://board.example:80", false, ""},
        {"http://localhost:9/", "http://localhost:9", "http://localhost:9", true, ""},
        {"http://[::1]:8080", "http://[::1]:8080", "http://[::1]:8080", true, ""},
        {"ftp://board.example", nullptr, nullptr, false, "must start with http:// or https://"},
        {"board.example", nullptr, nullptr, false, "is not a URL"},
        {"https://ann:secret@board.example", nullptr, nullptr, false, "holds a user or password"},
        {"https://board.example/?page=2", nullptr, nullptr, false, "holds a query or fragment"},
        {"https://board.example/#game-7", nullptr, nullptr, false, "holds a query or fragment"},
        {"http://bo\x01rd", nullptr, nullptr, false, "'http://bo\\x01rd'"},
    };
    for (const Case& each : cases) {
        std::string error;
        const std::optional<BoardAddress> board = board_address(each.url, error);
        if (each.base == nullptr) {
            EXPECT_FALSE(board) << each.url;
            EXPECT_NE(error.find(each.refusal), std::string::npos) << each.url << ": " << error;
            continue;
        }
        ASSERT_TRUE(board) << each.url << ": " << error;
        EXPECT_EQ(board->base, each.base);
        EXPECT_EQ(board->origin, each.origin);
        EXPECT_EQ(board->games_url, std::string(each.base) + "/api/games");
        EXPECT_EQ(board->keeps_secrets, each.keeps_secrets) << each.url;
    }
}

HttpAnswer answer(long status, std::string body, std::optional<long> retry = std::nullopt) {
    HttpAnswer made;
    made.status = status;
    made.body = std::move(body);
    made.retry_after_s = retry;
    return made;
}

constexpr const char* kCreated =
    R"({"id": 7, "url": "/games/7", "ranked": true, "board": "/?period=day&page=2#game-7", "claim_token": null,
        "rounds": [{"score": 20, "ranked": false, "places": null},
                   {"score": 33, "ranked": true, "places": {"day": 25, "week": 30, "all": 90},
                    "board_sizes": {"day": 312, "week": 400, "all": 1000}}]})";

TEST(TellAnswer, EveryAnswerIsOneLineThatSaysWhatCameOfIt) {
    struct Case {
        HttpAnswer answer;
        bool accepted;
        const char* line;  // the first line, whole
    };
    HttpAnswer unreachable;
    unreachable.failure = "Failed to connect to 127.0.0.1 port 9: Connection refused";
    HttpAnswer moved = answer(301, "");
    moved.location = "https://board.example/";
    const Case cases[] = {
        {answer(201, kCreated), true,
         "verified: 33 points · place 25 of 312 today, 30 of 400 this week, 90 of 1000 of all time · the "
         "board: "
         "https://b.example/?period=day&page=2#game-7"},
        {answer(200, kCreated), true,
         "already on the board: 33 points · place 25 of 312 today, 30 of 400 this week, 90 of 1000 of all "
         "time · "
         "the board: https://b.example/?period=day&page=2#game-7"},
        {answer(201,
                R"({"id": 8, "url": "/games/8", "board": null, "rounds": [{"score": 12, "ranked": false}]})"),
         true,
         "verified: 12 points, not ranked (the board ranks rounds that crashed, played at --count-us 1000) · "
         "the "
         "game: https://b.example/games/8"},
        {answer(201, "<html>"), true, "the board took the game (HTTP 201), but its answer cannot be read"},
        {answer(422, R"({"error": "line 3, column 7: unknown key \u001b[31m"})"), false,
         "the board refused the game: line 3, column 7: unknown key [31m"},
        {answer(409, R"({"error": "that name is taken: send your claim token, or choose another name"})"),
         false,
         "the board refused the game: that name is taken: send your claim token, or choose another name "
         "(choose "
         "another name with --name, or add the name's claim token to '/cfg/names')"},
        {answer(413, R"({"error": "the recording is larger than 1 MiB"})"), false,
         "the board refused the game as too large: the recording is larger than 1 MiB"},
        {answer(429, R"({"error": "too many submissions from this address; try again later"})", 37), false,
         "the board takes no more games from this address now: too many submissions from this address; try "
         "again "
         "later; try again in 37 s"},
        {answer(503, R"({"error": "the verification queue is full; try again later"})", 5), false,
         "the board cannot take the game now: the verification queue is full; try again later; try again in "
         "5 s"},
        {answer(503, "", std::nullopt), false, "the board cannot take the game now; try again later"},
        {answer(507, R"({"error": "the board is full"})"), false,
         "the board answered HTTP 507: the board is full"},
        {answer(502, "<html><body>Bad Gateway</body></html>\n<p>"), false,
         "the board answered HTTP 502: <html><body>Bad Gateway</body></html>"},
        {moved, false,
         "the board answered HTTP 301 (moved to https://board.example/): the game is not sent on; give "
         "--submit "
         "the board's address as it is now"},
        {unreachable, false,
         "cannot reach the board at https://b.example: Failed to connect to 127.0.0.1 port 9: Connection "
         "refused"},
    };
    PostContext context;
    context.base = "https://b.example";
    context.name = "Ann";
    context.tokens_path = "/cfg/names";
    context.kept_at = "/data/game.rec";
    for (const Case& each : cases) {
        const ToldAnswer told = tell_answer(each.answer, context);
        EXPECT_EQ(told.accepted, each.accepted) << each.line;
        ASSERT_FALSE(told.lines.empty());
        EXPECT_EQ(told.lines.front(), each.line);
        for (const std::string& line : told.lines) {
            for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
        }
        // A failure says where the game is, and how to send it again.
        if (!each.accepted) {
            ASSERT_EQ(told.lines.size(), 2u) << each.line;
            EXPECT_EQ(told.lines[1],
                      "the recording is kept in '/data/game.rec': send it again with warptrail --submit "
                      "https://b.example --replay '/data/game.rec'");
        }
    }
}

TEST(TellAnswer, TheNameTakenSaysWhatToDoWithTheTokenKept) {
    PostContext context;
    context.base = "http://board.example";
    context.name = "Ann";
    context.tokens_path = "/cfg/names";
    const HttpAnswer taken = answer(409, R"({"error": "that name is taken"})");
    context.token_sent = true;
    EXPECT_NE(tell_answer(taken, context)
                  .lines[0]
                  .find("the claim token kept for 'Ann' in '/cfg/names' is not "
                        "this name's on this board: choose another name with --name"),
              std::string::npos);
    context.token_sent = false;
    context.token_withheld = true;
    EXPECT_NE(tell_answer(taken, context).lines[0].find("is sent only over https or to this machine"),
              std::string::npos);
    // The token of a claim is handed over to be kept, never put in a line.
    const std::string token(43, 'T');
    const ToldAnswer claimed = tell_answer(
        answer(201, R"({"id": 1, "board": "/#game-1", "claim_token": ")" + token + R"(", "rounds": []})"),
        context);
    EXPECT_EQ(claimed.claim_token, token);
    for (const std::string& line : claimed.lines) EXPECT_EQ(line.find(token), std::string::npos);
}

class ClaimTokensTest : public ::testing::Test {
  protected:
    ScratchDir scratch{"claims"};
    std::string folder = scratch.file("config/warptrail");
    std::string path = folder + "/names";
    const std::string token_a = std::string(43, 'a');
    const std::string token_b = "B-_" + std::string(40, 'b');
};

TEST_F(ClaimTokensTest, KeptInAPrivateFileReplacedWholeAndFoundAgain) {
    std::vector<std::string> warnings;
    ClaimTokens tokens = ClaimTokens::read(path, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(tokens.keep("http://127.0.0.1:8080", "ann lee", token_a), "");
    EXPECT_EQ(tokens.keep("https://b.example:443", "zoë", token_b), "");
    EXPECT_EQ(tokens.keep("http://127.0.0.1:8080", "ann lee", token_b), "");  // replaced, not added

    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    ClaimTokens again = ClaimTokens::read(path, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(again.find("http://127.0.0.1:8080", "ann lee"), token_b);
    EXPECT_EQ(again.find("https://b.example:443", "zoë"), token_b);
    EXPECT_EQ(again.find("https://b.example:443", "ann lee"), std::nullopt);
    EXPECT_EQ(again.find("http://127.0.0.1:8080", "ann"), std::nullopt);
}

TEST_F(ClaimTokensTest, ABadLineIsWarnedOfByItsNumberAndKept) {
    std::filesystem::create_directories(folder);
    std::ofstream(path) << "# mine\nhttp://127.0.0.1:8080 ann " << token_a << "\nnot a claim\n"
                        << "http://127.0.0.1:8080 kim short\n";
    std::vector<std::string> warnings;
    ClaimTokens tokens = ClaimTokens::read(path, warnings);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "warning: " + path + ":3: not a claim line ('BOARD NAME TOKEN'): left as it is");
    EXPECT_NE(warnings[1].find(path + ":4:"), std::string::npos);
    EXPECT_EQ(tokens.find("http://127.0.0.1:8080", "ann"), token_a);
    EXPECT_EQ(tokens.keep("http://127.0.0.1:8080", "kim", token_b), "");
    EXPECT_EQ(read_file(path), "# mine\nhttp://127.0.0.1:8080 ann " + token_a + "\nnot a claim\n" +
                                   "http://127.0.0.1:8080 kim short\nhttp://127.0.0.1:8080 kim " + token_b +
                                   "\n");
}

TEST_F(ClaimTokensTest, ASymbolicLinkIsNeverReadNorWrittenThrough) {
    std::filesystem::create_directories(folder);
    const std::string elsewhere = scratch.file("elsewhere");
    std::ofstream(elsewhere) << "http://127.0.0.1:8080 ann " << token_a << "\n";
    std::filesystem::create_symlink(elsewhere, path);
    std::vector<std::string> warnings;
    ClaimTokens tokens = ClaimTokens::read(path, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("is a symbolic link"), std::string::npos) << warnings[0];
    EXPECT_EQ(tokens.find("http://127.0.0.1:8080", "ann"), std::nullopt);
    EXPECT_NE(tokens.keep("http://127.0.0.1:8080", "kim", token_b), "");
    EXPECT_EQ(read_file(elsewhere), "http://127.0.0.1:8080 ann " + token_a + "\n");

    // A folder that is a link is refused as well.
    const std::string other_config = scratch.file("other");
    std::filesystem::create_directories(scratch.file("real"));
    std::filesystem::create_directories(other_config);
    std::filesystem::create_directory_symlink(scratch.file("real"), other_config + "/warptrail");
    ClaimTokens linked = ClaimTokens::read(other_config + "/warptrail/names", warnings);
    EXPECT_NE(linked.check_writable().find("symbolic link"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.file("real")));
}

}  // namespace
}  // namespace warptrail
