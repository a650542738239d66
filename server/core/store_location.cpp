// SPDX-License-Identifier: MIT
// --db: which store, and where. A PostgreSQL URL is read by libpq itself, so whatever libpq takes (a list of
// hosts, query settings) works as it documents.
#include <memory>
#include <optional>
#include <string>

#include "server/core/store.h"

#ifdef WARPTRAIL_HAVE_POSTGRES
#include <libpq-fe.h>
#endif

namespace warptrail::server {
namespace {

// Printable for a message: control characters dropped.
std::string printable(const std::string& text) {
    std::string shown;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would compare as negative
    // and be dropped. As unsigned it is 195 and stays, while a newline (0x0A) goes.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) shown += c;
    return shown;
}

#ifdef WARPTRAIL_HAVE_POSTGRES
// libpq's message about a URL it cannot read, without the part that may hold a password (USER:PASSWORD@):
// whatever libpq echoes back from there is cut out.
std::string without_secret(std::string message, const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t at = url.find('@', scheme == std::string::npos ? 0 : scheme + 3);
    if (scheme != std::string::npos && at != std::string::npos) {
        const std::string user_info = url.substr(scheme + 3, at - scheme - 3);
        if (const std::size_t colon = user_info.find(':'); colon != std::string::npos) {
            const std::string secret = user_info.substr(colon + 1);
            for (std::size_t found = message.find(secret); !secret.empty() && found != std::string::npos;
                 found = message.find(secret))
                message.replace(found, secret.size(), "...");
        }
    }
    return printable(message);
}

std::optional<StoreLocation> postgres_location(const std::string& url, std::string& error) {
    char* failure = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(url.c_str(), &failure);
    if (parsed == nullptr) {
        // Built before PQfreemem, since failure is still read here. libpq leaves it null when
        // memory ran out, hence the fallback text.
        error =
            "--db: libpq cannot read this URL: " + without_secret(failure ? failure : "out of memory", url);
        PQfreemem(failure);
        return std::nullopt;
    }
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(parsed, PQconninfoFree);
    const auto value = [&](const std::string& key) -> std::string {
        // libpq ends the array with an entry whose keyword is null. An option the URL does not set
        // has a null val and reads as "" here.
        for (PQconninfoOption* option = parsed; option->keyword != nullptr; ++option)
            if (key == option->keyword && option->val != nullptr) return option->val;
        return "";
    };
    // PQconninfoParse fills in no defaults and reads no environment, so a PGPASSWORD does not trip
    // this check.
    if (!value("password").empty()) {
        error =
            "--db: the URL holds a password, which would stand on the command line for every user of this "
            "machine to read; leave it out and give it in a password file (PGPASSFILE, see "
            "warptrail-server(8)) or in PGPASSWORD in the service's environment";
        return std::nullopt;
    }
    StoreLocation location;
    location.kind = StoreLocation::Kind::Postgres;
    location.target = url;
    const std::string user = value("user");
    const std::string host = value("host").empty() ? value("hostaddr") : value("host");
    const std::string port = value("port");
    location.shown = printable("postgresql://" + (user.empty() ? "" : user + "@") + host +
                               (port.empty() ? "" : ":" + port) + "/" + value("dbname"));
    return location;
}
#endif

}  // namespace

bool postgres_supported() {
#ifdef WARPTRAIL_HAVE_POSTGRES
    return true;
#else
    return false;
#endif
}

std::optional<StoreLocation> parse_store_location(const std::string& text, std::string& error) {
    if (text.starts_with("postgresql://") || text.starts_with("postgres://")) {
#ifdef WARPTRAIL_HAVE_POSTGRES
        return postgres_location(text, error);
#else
        error = "--db: this warptrail-server was built without PostgreSQL (libpq); use an SQLite file";
        return std::nullopt;
#endif
    }
    StoreLocation location;
    // "sqlite:" is 7 characters: sqlite:games.db and games.db both give games.db. The prefix alone
    // leaves an empty target and is refused like an empty text.
    location.target = text.starts_with("sqlite:") ? text.substr(7) : text;
    if (location.target.empty()) {
        error = "--db needs a path or a postgresql:// URL";
        return std::nullopt;
    }
    location.shown = printable(location.target);
    return location;
}

// Any kind but Sqlite goes to PostgreSQL. Without libpq parse_store_location has refused such a
// URL already, so the throw meets only a location made in another way.
std::unique_ptr<ScoreStore> open_store(const StoreLocation& location) {
    if (location.kind == StoreLocation::Kind::Sqlite) return open_sqlite_store(location.target);
#ifdef WARPTRAIL_HAVE_POSTGRES
    return open_postgres_store(location.target);
#else
    throw StoreUnusable("this warptrail-server was built without PostgreSQL (libpq)");
#endif
}

}  // namespace warptrail::server
