// SPDX-License-Identifier: MIT
// The command line of warptrail-server: serving, and the operator's commands on a stored game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/core/store.h"
#include "server/http/mhd_server.h"

namespace warptrail::server {

enum class ServerCommand { Serve, Remove, Allow, Blank, Release, Help, Version };

struct ServerOptions final {
    ServerCommand command = ServerCommand::Serve;
    std::int64_t game_id = 0;  // remove, allow, blank
    std::string name;          // release: the name as given
    ListenAddress listen;      // 127.0.0.1:8080
    StoreLocation store;       // --db; default: default_db_path()
    std::string page_dir;      // "": no page served
    std::string verifier;      // "": found beside this program or where it is installed
    std::string data_dir;      // "": the database's folder; the pictures are kept in DATA/pictures
    int workers = 0;           // 0: the number of cores
    std::size_t queue = 64;
    int picture_workers = 1;                    // pictures made at once, on workers of their own
    std::uint64_t picture_budget_mb = 256;      // the kept pictures' disk budget
    std::uint64_t recordings_budget_mb = 4096;  // every stored recording together
    std::uint64_t client_recordings_mb = 8;     // recordings one address may have stored in a day
    double submit_rate = 6.0;  // submissions a minute per client address (also the burst), > 0
    unsigned http_threads = 2;
    bool allow_root = false;
    std::vector<std::string> trusted_proxies;     // --trusted-proxy ADDR, repeatable: normal addresses
    std::optional<ListenAddress> metrics_listen;  // --metrics-listen: /metrics there only
    std::string metrics_token_file;               // "": /metrics needs no token
    // --public-url: the board's address as its players reach it ("https://scores.example.org", no slash at
    // the end): the film pages' preview picture is named with it. "": none is named.
    std::string public_url;
};

// A --public-url: http:// or https://, a host name or address and perhaps a port, perhaps a path, and
// nothing a page could not quote (no spaces, quotes, control bytes, user, query or fragment). Without the
// slash at the end; none when it is not one.
std::optional<std::string> parse_public_url(const std::string& text);

// Fills `options` from the arguments (without the program name). False with the reason on a bad command line.
bool parse_server_options(const std::vector<std::string>& arguments, ServerOptions& options,
                          std::string& error);

// ${XDG_DATA_HOME:-$HOME/.local/share}/warptrail/scores.db
std::string default_db_path();

// The text of --help.
std::string server_help();

}  // namespace warptrail::server
