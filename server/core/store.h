// SPDX-License-Identifier: MIT
// The board's store: verified games and their rounds. One interface, so the server can keep its board in an
// embedded file on one machine or in a database server shared by several; every operation may be called from
// several threads at once and either completes or throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "server/core/game_record.h"

namespace warptrail::server {

// The store cannot be reached or written now (database down, disk full): the request may be tried again.
// what() is the whole story, for the log; reason() a short phrase fit to show a client ("the disk is full"),
// never naming hosts, files or settings.
class StoreUnavailable final : public std::runtime_error {
  public:
    explicit StoreUnavailable(const std::string& detail, std::string reason = "it cannot be reached")
        : std::runtime_error(detail), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};

// The store cannot be used at all (a schema newer than this program knows, a file that is not a store).
class StoreUnusable final : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Period { Day, Week, All };

struct NewGame final {
    VerifiedGame game;
    std::string digest;  // digest_of(game.canonical)
    std::string name;    // the name sent with the submission (at most 12 characters), or ""
    std::int64_t submitted_unix_ms = 0;
    // The name as names are compared (name_key of server/http/text.h: case-folded, NFC); "": the name as it
    // is.
    std::string name_key;
};

// How many entries the boards of every level hold (board_size of each period).
struct BoardSizes final {
    std::int64_t day = 0;
    std::int64_t week = 0;
    std::int64_t all = 0;
};

struct StoredGame final {
    std::int64_t id = 0;
    bool existed = false;  // the same play was stored before: nothing was written
    // The play was removed by the board's operator (remove_game) and is refused until allow_game: nothing
    // was written, and id is the removed game's.
    bool refused = false;
    // The boards' sizes as its transaction left them (counted once for the games committed together, at
    // the moment they were stored), where the store counts them as it writes; else ask board_size.
    std::optional<BoardSizes> sizes;
};

// A game as stored, for its pages.
struct GameRecord final {
    std::int64_t id = 0;
    VerifiedGame game;
    std::string name;
    std::int64_t submitted_unix_ms = 0;
};

// One ranked round on a board.
struct BoardEntry final {
    std::int64_t game_id = 0;
    int round = 0;  // index in the game's rounds, from 0
    float score = 0.0f;
    std::string initials;  // typed initials of a new best, else the submitted name, else "" (blanked: "")
    float skill = 0.0f;
    int level = 0;  // skill_level(skill)
    std::int64_t submitted_unix_ms = 0;
    std::string name;  // the name sent with its game ("" when none, or blanked): its player's page
};

// One game of a player (a name), for the player's page.
struct PlayerGame final {
    std::int64_t game_id = 0;
    std::int64_t submitted_unix_ms = 0;
    std::string name;            // as it was sent
    std::optional<float> score;  // its ranked round's; none when it is not ranked (another count length)
    float skill = 0.0f;
    int level = 0;
};
inline constexpr int kMaxPlayerGames = 2000;

struct BoardQuery final {
    Period period = Period::All;  // Day: the UTC day of now; Week: the 7 x 24 h before now; All
    std::optional<int> level;     // 1..5, or every level
    int limit = 20;               // 1..100
    std::int64_t now_unix_ms = 0;
    // The entries skipped before the first one given, best first: 0..kMaxBoardOffset (the board's pages).
    // A page costs as many index entries as it skips.
    std::int64_t offset = 0;
};
inline constexpr std::int64_t kMaxBoardOffset = 1'000'000;

// 1-based places of a ranked round on the boards of every level (best score first, ties by earlier
// submission, then game id, then round).
struct Places final {
    int day = 0;
    int week = 0;
    int all = 0;
};

// What claim_name found.
enum class NameClaim {
    Claimed,  // no one held the name: now this token does
    Held,     // this token held it already
    Taken,    // another token holds it
};

class ScoreStore {
  public:
    virtual ~ScoreStore() = default;

    // Stores the game and its rounds in one transaction and returns once it has committed; or, when the same
    // play is stored (the same identity_of, or the same digest), returns that one's id with existed = true
    // (also when two servers store it at once). StoreUnavailable when it cannot be written now.
    virtual StoredGame add_game(const NewGame& game) = 0;
    // The same for many games (seeding a board, imports). The SQLite store writes them in one transaction
    // (all or none); this default stores them one by one.
    virtual std::vector<StoredGame> add_games(const std::vector<NewGame>& games) {
        std::vector<StoredGame> stored;
        stored.reserve(games.size());
        for (const NewGame& game : games) stored.push_back(add_game(game));
        return stored;
    }
    virtual std::optional<GameRecord> game(std::int64_t id) = 0;
    // Best first; ranked rounds only.
    virtual std::vector<BoardEntry> board(const BoardQuery& query) = 0;
    // The games sent under the name (its name_key), oldest first, at most `limit` (1..kMaxPlayerGames): the
    // newest of them when it has more.
    virtual std::vector<PlayerGame> player_games(const std::string& name_key, int limit) = 0;
    // How many entries the board holds (the query's period and level; its limit and offset aside).
    virtual std::int64_t board_size(const BoardQuery& query) = 0;
    // None for a round that is not ranked or not stored.
    virtual std::optional<Places> places(std::int64_t game_id, int round, std::int64_t now_unix_ms) = 0;
    // The operator's commands. False when there is no such game. A removed game's play stays refused (its
    // identity on the list of refused games) until allow_game(id), which is false when game id was not
    // removed or is allowed already.
    virtual bool remove_game(std::int64_t id) = 0;
    virtual bool allow_game(std::int64_t id) = 0;
    virtual bool blank_names(std::int64_t id) = 0;  // typed initials and submitted name of every round: ""
    // Names that are their first verified submitter's: `name_key` the name as compared (case-folded, NFC:
    // name_key() of server/http/text.h), `token_sha256` the SHA-256 of its claim token in hex (the token
    // itself is never stored). A name no one holds is claimed for the token; the answer says which it was.
    virtual NameClaim claim_name(const std::string& name_key, const std::string& token_sha256,
                                 std::int64_t now_unix_ms) = 0;
    // Frees the name: whoever holds it (token_sha256 empty: the operator's command), or only that token's
    // claim (a submission that claimed it and was then not stored). False when it was not so held.
    virtual bool release_name(const std::string& name_key, const std::string& token_sha256 = "") = 0;
    // True when the store answers now (for /healthz).
    virtual bool healthy() = 0;
    // The bytes of every stored canonical recording together: the recordings' disk budget counts from it.
    virtual std::uint64_t recording_bytes() = 0;
};

struct SqliteStoreOptions final {
    // The largest the database file may grow to (0: no bound). A write that needs more fails as a full disk
    // does: StoreUnavailable, nothing written.
    std::int64_t max_bytes = 0;
    // How long a write waits for another process's write to finish before StoreUnavailable.
    int busy_timeout_ms = 5000;
};

// The newest schema this program knows (schema_migrations.version once a store is open); both stores follow
// the same steps (server/core/schema.h).
inline constexpr int kSchemaVersion = 8;

// Opens (creating when missing) the SQLite store at path: WAL, synchronous=FULL, foreign keys, schema
// migrated in one BEGIN IMMEDIATE (two processes opening a new file at once migrate it once). StoreUnusable
// with the reason when it cannot be (not a database, a schema newer than this program knows, a folder that is
// not there). Each thread that calls the store uses a connection of its own (kept for reuse), so reads run
// beside a write. Errors of a running store (disk full, I/O error, locked too long) are StoreUnavailable.
std::unique_ptr<ScoreStore> open_sqlite_store(const std::string& path,
                                              const SqliteStoreOptions& options = {});

// Where a board is kept, as --db names it.
struct StoreLocation final {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    std::string target;  // the SQLite file's path, or the PostgreSQL URL as given
    std::string
        shown;  // for messages and logs: the path, or postgresql://USER@HOST:PORT/DB (never a password)
};

// --db's forms: postgresql://USER@HOST:PORT/DB or postgres://... (read by libpq, which takes its other
// settings from its environment: PGPASSFILE, PGSSLMODE...), sqlite:PATH, or a bare path (SQLite). None, with
// the reason, for an empty path, a URL libpq cannot read, a URL holding a password (it would stand on the
// command line: the reason says where a password goes), or a PostgreSQL URL in a build without libpq.
std::optional<StoreLocation> parse_store_location(const std::string& text, std::string& error);

// Opens the store at `location` (SQLite: creating the file, not its folder). StoreUnusable with the reason
// when it cannot be used, also when a database server cannot be reached at start.
std::unique_ptr<ScoreStore> open_store(const StoreLocation& location);

// True when this build can keep a board in PostgreSQL.
bool postgres_supported();

struct PostgresStoreOptions final {
    std::size_t idle_connections = 8;  // kept open between calls; more are opened while needed
    int connect_timeout_s = 5;         // the URL's connect_timeout wins
    int statement_timeout_ms = 15000;  // a statement that takes longer fails (StoreUnavailable)
    // After a failed connection, calls fail at once for this long before one tries again, so a database that
    // is away does not hold every request for the connect timeout.
    int reconnect_pause_ms = 500;
};

// Opens the board in the PostgreSQL database the URL names (libpq's URL or key=value form), migrating its
// schema under an advisory lock (several servers starting at once migrate it once). StoreUnusable with the
// reason when it cannot be reached or its schema is newer than this program knows. Each call borrows a
// connection of a pool; a broken connection is dropped and the call throws StoreUnavailable, and the next
// call connects again. Only in builds with libpq (postgres_supported()).
std::unique_ptr<ScoreStore> open_postgres_store(const std::string& url,
                                                const PostgresStoreOptions& options = {});

}  // namespace warptrail::server
