// SPDX-License-Identifier: MIT
#include "server/http/mhd_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/http/client_address.h"

namespace warptrail::server {

// Runs the HTTP side on libmicrohttpd: each request is gathered piece by piece into an Exchange,
// handed once to the router, and answered when the reply comes, at once or from another thread.
// Until then its connection is suspended. The Exchange is shared between MHD's context pointer and
// the reply, and its mutex settles which of the two acts first. State counts the open exchanges,
// so a shutdown can stop accepting, wait until idle and then stop the daemon.
bool parse_listen_address(const std::string& text, ListenAddress& address, std::string& error) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        error = "'" + text + "' is not ADDRESS:PORT";
        return false;
    }
    std::string host = text.substr(0, colon);
    // Brackets around an IPv6 address are optional, since the last colon splits off the port:
    // "[::1]:8080" and "::1:8080" both give host ::1 and port 8080.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port_text = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, failure] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars takes no sign or leading blank, and end must reach the end of the text, so "+80"
    // and "80x" are both refused. Port 0 passes: the system then picks one, which start reads
    // back.
    if (failure != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
        error = "the port in '" + text + "' is not a number from 0 to 65535";
        return false;
    }
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) != 1 && inet_pton(AF_INET6, host.c_str(), &v6) != 1) {
        error = "'" + host + "' is not an IPv4 or IPv6 address";
        return false;
    }
    // Written only once all checks have passed, so a failed parse leaves address as it was.
    address.host = host;
    address.port = static_cast<std::uint16_t>(port);
    return true;
}

namespace {

// One request on a connection, from its first header to its completion. Shared with the reply, which may
// come from a worker thread after MHD has let go of the request (the client gone).
struct Exchange final {
    // Guards response, suspended, queued and completed, which the reply and MHD's callbacks both
    // touch. The request is filled before dispatch and is then the handler's to read.
    std::mutex mutex;
    // Valid only until completed is set; a late reply must not touch it.
    MHD_Connection* connection = nullptr;
    Request request;
    // Set only while a form body is being read; dispatch, a read error or on_completed destroys
    // it.
    MHD_PostProcessor* post = nullptr;
    std::size_t received_bytes = 0;
    // The request went to the router. It must go there once, so later calls of on_request only
    // look for the answer.
    bool dispatched = false;
    // Set while MHD waits for the reply; whoever delivers the response clears it and resumes the
    // connection.
    bool suspended = false;
    bool queued = false;     // the answer is with MHD
    bool completed = false;  // MHD is done with the connection's request: never resume it
    std::optional<Response> response;
};

std::string media_type(const char* header) {
    // A missing header gives "". "Multipart/Form-Data; boundary=x" gives "multipart/form-data", so
    // begin can compare with plain ==.
    std::string type = header == nullptr ? "" : header;
    type = type.substr(0, type.find(';'));
    type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }),
               type.end());
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
}

// Whether an Accept-Encoding header takes gzip: named (or "*") without q=0.
bool accepts_gzip(const char* header) {
    if (header == nullptr) return false;
    std::string_view rest = header;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string item(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        item.erase(std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); }),
                   item.end());
        std::transform(item.begin(), item.end(), item.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const std::string coding = item.substr(0, item.find(';'));
        if (coding != "gzip" && coding != "*") continue;
        const std::size_t q = item.find(";q=");
        if (q == std::string::npos) return true;
        const std::string weight = item.substr(q + 3);
        if (weight.find_first_not_of("0.") != std::string::npos) return true;  // any weight above 0
    }
    return false;
}

std::string address_text(const sockaddr* address) {
    if (address == nullptr) return "";
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return text;
}

std::string client_address(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info == nullptr ? "" : address_text(info->client_addr);
}

using SteadyClock = std::chrono::steady_clock;

// True when the request's path, as sent (before the library decodes it and cuts it at a NUL), holds a control
// character, raw or written %XX: "/games/15%00.txt" would otherwise be served as "/games/15".
bool path_has_control(std::string_view uri) {
    const std::string_view path = uri.substr(0, uri.find('?'));
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c != '%' || i + 2 >= path.size() || !hex(path[i + 1]) || !hex(path[i + 2])) continue;
        const int value = std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16);
        if (value < 0x20 || value == 0x7F) return true;
    }
    return false;
}

// The context of a request whose path was refused: answered at once, no exchange made.
char refused_path_marker;

// A connection as the server watches it: its socket, its address, and since when its current request has
// been coming in (kNotReading while that request is answered). Found from the connection through its socket
// context, so a request marks it without a lock; the watch reads it under the connections' lock.
constexpr std::int64_t kNotReading = std::numeric_limits<std::int64_t>::max();
std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
        .count();
}
struct Tracked final {
    int fd = -1;
    std::string address;
    std::atomic<std::int64_t> reading_since_ns{kNotReading};
    bool cut = false;  // under the connections' lock
};

// Every X-Forwarded-For header, joined in the order received: a proxy may add a header of its own after one
// the client sent, and only the last entries are the proxies' word.
MHD_Result collect_forwarded_for(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* joined = static_cast<std::string*>(cls);
    if (key != nullptr && value != nullptr && ::strcasecmp(key, "X-Forwarded-For") == 0) {
        if (!joined->empty()) *joined += ", ";
        *joined += value;
    }
    return MHD_YES;
}

// By length, not as C strings: a %00 in a value then stays in it for the checks to refuse, instead of
// cutting the value short there (a name "a%00b" was taken as "a").
MHD_Result collect_argument(void* cls, MHD_ValueKind, const char* key, size_t key_size, const char* value,
                            size_t value_size) {
    auto* query = static_cast<std::map<std::string, std::string>*>(cls);
    if (key != nullptr)
        (*query)[std::string(key, key_size)] = value == nullptr ? "" : std::string(value, value_size);
    return MHD_YES;
}

// MHD may deliver one field's value in several pieces, in order, so each is appended to what is
// there. An assignment would keep only the last piece of a long value.
MHD_Result collect_field(void* cls, MHD_ValueKind, const char* key, const char*, const char*, const char*,
                         const char* data, uint64_t, size_t size) {
    auto* exchange = static_cast<Exchange*>(cls);
    if (key != nullptr) exchange->request.form[key].append(data == nullptr ? "" : data, size);
    return MHD_YES;
}

}  // namespace

struct HttpServer::State final {
    const Router& router;
    HttpLimits limits;
    MHD_Daemon* daemon = nullptr;
    std::uint16_t port = 0;
    // Requests begun and not yet completed, for a shutdown that lets them finish.
    mutable std::mutex open_mutex;
    mutable std::condition_variable open_changed;
    int open_exchanges = 0;
    // Open connections and how many each address holds, for the per-address cap and the request deadline.
    mutable std::mutex connections_mutex;
    std::unordered_map<MHD_Connection*, std::unique_ptr<Tracked>> connections;
    std::map<std::string, unsigned> per_address;
    std::size_t held = 0;  // suspended requests, under connections_mutex
    // The watch that cuts requests over their deadline: wakes once a second until stopped.
    std::thread watcher;
    std::condition_variable watcher_wake;
    bool watcher_stopping = false;

    State(const Router& r, HttpLimits l) : router(r), limits(l) {}

    static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                 const char*, const char* upload_data, size_t* upload_size, void** context);
    static void on_completed(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode);
    static void on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                              MHD_ConnectionNotificationCode code);

    static MHD_Result on_accept(void* cls, const sockaddr* address, socklen_t length);
    static void* on_uri(void* cls, const char* uri, MHD_Connection* connection);
    MHD_Result begin(MHD_Connection* connection, const char* url, const char* method, void** context);
    void set_reading(MHD_Connection* connection, bool reading);
    bool take_held_slot();
    void release_held_slot();
    void watch();
    bool trusted(const std::string& address) const {
        return std::find(limits.trusted_proxies.begin(), limits.trusted_proxies.end(), address) !=
               limits.trusted_proxies.end();
    }
    void dispatch(const std::shared_ptr<Exchange>& exchange);
    MHD_Result answer_or_wait(Exchange& exchange);
};

namespace {

MHD_Response* response_of(const Response& response) {
    if (response.file_body) {
        // The library reads the file as it sends (and closes its own descriptor of it when done).
        const int fd = ::fcntl(response.file_body->fd(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return nullptr;
        MHD_Response* reply = MHD_create_response_from_fd64(response.file_body->size_bytes(), fd);
        if (reply == nullptr) ::close(fd);
        return reply;
    }
    const std::string& content = response.content();
    // The body stays alive until the request completes: the exchange holds the response till then.
    return MHD_create_response_from_buffer(content.size(), const_cast<char*>(content.data()),
                                           MHD_RESPMEM_PERSISTENT);
}

MHD_Result queue(MHD_Connection* connection, const Response& response) {
    MHD_Response* reply = response_of(response);
    if (reply == nullptr) return MHD_NO;
    MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
    for (const auto& [name, value] : response.headers)
        MHD_add_response_header(reply, name.c_str(), value.c_str());
    const MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(response.status), reply);
    MHD_destroy_response(reply);
    return result;
}

}  // namespace

MHD_Result HttpServer::State::begin(MHD_Connection* connection, const char* url, const char* method,
                                    void** context) {
    auto exchange = std::make_shared<Exchange>();
    exchange->connection = connection;
    Request& request = exchange->request;
    request.method = method;
    request.path = url;
    MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, collect_argument, &request.query);
    request.content_type =
        media_type(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Type"));
    request.client = client_address(connection);
    request.accepts_gzip =
        accepts_gzip(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Accept-Encoding"));
    if (const char* tags = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "If-None-Match"))
        request.if_none_match = tags;
    if (const char* credentials = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Authorization"))
        request.authorization = credentials;
    if (!limits.trusted_proxies.empty()) {
        std::string forwarded_for;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_forwarded_for, &forwarded_for);
        request.client = client_of(request.client, forwarded_for, limits.trusted_proxies);
    }
    *context = new std::shared_ptr<Exchange>(exchange);
    {
        std::lock_guard lock(open_mutex);
        ++open_exchanges;
    }

    // A declared length over the limit is refused before a byte of the body is read.
    if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length")) {
        unsigned long long declared = 0;
        const auto [end, failure] = std::from_chars(length, length + std::strlen(length), declared);
        if (failure == std::errc::result_out_of_range ||
            (failure == std::errc() && declared > limits.max_body_bytes)) {
            request.body_too_large = true;
            dispatch(exchange);
            return answer_or_wait(*exchange);
        }
    }
    if (request.content_type == "multipart/form-data" ||
        request.content_type == "application/x-www-form-urlencoded") {
        request.is_form = true;
        exchange->post = MHD_create_post_processor(connection, 16u << 10, collect_field, exchange.get());
        if (exchange->post == nullptr) request.form_unreadable = true;
    }
    return MHD_YES;
}

void HttpServer::State::dispatch(const std::shared_ptr<Exchange>& exchange) {
    exchange->dispatched = true;
    set_reading(exchange->connection, false);
    if (exchange->post != nullptr) {
        MHD_destroy_post_processor(exchange->post);
        exchange->post = nullptr;
    }
    router.dispatch(exchange->request, [this, exchange](Response response) {
        std::lock_guard lock(exchange->mutex);
        if (exchange->queued) return;  // answered already (refused as one held too many): MHD sends that one
        exchange->response = std::move(response);
        if (exchange->suspended && !exchange->completed) {
            exchange->suspended = false;
            release_held_slot();
            MHD_resume_connection(exchange->connection);
        }
    });
}

void HttpServer::State::set_reading(MHD_Connection* connection, bool reading) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info == nullptr || info->socket_context == nullptr) return;
    static_cast<Tracked*>(info->socket_context)->reading_since_ns = reading ? steady_ns() : kNotReading;
}

bool HttpServer::State::take_held_slot() {
    std::lock_guard lock(connections_mutex);
    if (held >= limits.max_held) return false;
    ++held;
    return true;
}

void HttpServer::State::release_held_slot() {
    std::lock_guard lock(connections_mutex);
    if (held > 0) --held;
}

void HttpServer::State::watch() {
    std::unique_lock lock(connections_mutex);
    const std::int64_t deadline_ns = static_cast<std::int64_t>(limits.request_deadline_s) * 1'000'000'000;
    while (!watcher_wake.wait_for(lock, std::chrono::seconds(1), [this] { return watcher_stopping; })) {
        const std::int64_t now_ns = steady_ns();
        for (auto& [connection, tracked] : connections) {
            const std::int64_t since_ns = tracked->reading_since_ns;
            if (tracked->cut || since_ns == kNotReading || now_ns - since_ns < deadline_ns) continue;
            // The socket is shut, not closed: the library sees the connection end and cleans up on its own
            // thread (the descriptor stays its own until it says the connection closed).
            ::shutdown(tracked->fd, SHUT_RDWR);
            tracked->cut = true;
        }
    }
}

void* HttpServer::State::on_uri(void*, const char* uri, MHD_Connection*) {
    return uri != nullptr && path_has_control(uri) ? &refused_path_marker : nullptr;
}

MHD_Result HttpServer::State::on_accept(void* cls, const sockaddr* address, socklen_t) {
    auto& state = *static_cast<State*>(cls);
    const std::string text = address_text(address);
    if (state.trusted(text)) return MHD_YES;
    std::lock_guard lock(state.connections_mutex);
    const auto found = state.per_address.find(text);
    return found == state.per_address.end() || found->second < state.limits.per_ip_connections ? MHD_YES
                                                                                               : MHD_NO;
}

MHD_Result HttpServer::State::answer_or_wait(Exchange& exchange) {
    std::lock_guard lock(exchange.mutex);
    if (exchange.queued) return MHD_YES;
    if (exchange.response) {
        exchange.queued = true;
        return queue(exchange.connection, *exchange.response);
    }
    if (!take_held_slot()) {
        // The answer that comes later finds this one queued and is dropped.
        exchange.queued = true;
        exchange.response = error_response(503,
                                           "the server holds too many requests waiting for an answer; "
                                           "try again later")
                                .header("Retry-After", "5");
        add_security_headers(*exchange.response);
        return queue(exchange.connection, *exchange.response);
    }
    exchange.suspended = true;
    MHD_suspend_connection(exchange.connection);
    return MHD_YES;
}

MHD_Result HttpServer::State::on_request(void* cls, MHD_Connection* connection, const char* url,
                                         const char* method, const char*, const char* upload_data,
                                         size_t* upload_size, void** context) {
    auto& state = *static_cast<State*>(cls);
    if (*context == &refused_path_marker) {
        static const Response refused = [] {
            Response response = error_response(400, "the path holds a control character");
            add_security_headers(response);
            return response;
        }();
        *upload_size = 0;
        return queue(connection, refused);
    }
    if (*context == nullptr) return state.begin(connection, url, method, context);
    const std::shared_ptr<Exchange> exchange = *static_cast<std::shared_ptr<Exchange>*>(*context);
    if (exchange->dispatched) {
        // Resumed with the answer, or body still coming after an early answer: that rest is dropped.
        *upload_size = 0;
        return state.answer_or_wait(*exchange);
    }
    if (*upload_size > 0) {
        Request& request = exchange->request;
        exchange->received_bytes += *upload_size;
        if (exchange->received_bytes > state.limits.max_body_bytes) {
            // MHD cannot answer in the middle of a body: the handler sees it (and counts it), the connection
            // is closed. A client that sends Content-Length gets its 413 before sending the body.
            request.body_too_large = true;
            request.body.clear();
            request.form.clear();
            state.dispatch(exchange);
            return MHD_NO;
        }
        if (exchange->post != nullptr) {
            if (MHD_post_process(exchange->post, upload_data, *upload_size) != MHD_YES) {
                request.form_unreadable = true;
                MHD_destroy_post_processor(exchange->post);
                exchange->post = nullptr;
            }
        } else if (!request.is_form) {
            request.body.append(upload_data, *upload_size);
        }
        *upload_size = 0;
        return MHD_YES;
    }
    state.dispatch(exchange);
    return state.answer_or_wait(*exchange);
}

void HttpServer::State::on_completed(void* cls, MHD_Connection* connection, void** context,
                                     MHD_RequestTerminationCode) {
    auto& state = *static_cast<State*>(cls);
    // The next request on the connection has its own deadline, from now.
    state.set_reading(connection, true);
    if (*context == nullptr || *context == &refused_path_marker) return;
    auto* holder = static_cast<std::shared_ptr<Exchange>*>(*context);
    {
        std::lock_guard lock((*holder)->mutex);
        (*holder)->completed = true;
        if ((*holder)->suspended) state.release_held_slot();
        (*holder)->suspended = false;
        if ((*holder)->post != nullptr) MHD_destroy_post_processor((*holder)->post);
        (*holder)->post = nullptr;
    }
    delete holder;
    *context = nullptr;
    std::lock_guard lock(state.open_mutex);
    if (--state.open_exchanges == 0) state.open_changed.notify_all();
}

void HttpServer::State::on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                                      MHD_ConnectionNotificationCode code) {
    auto& state = *static_cast<State*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        std::lock_guard lock(state.connections_mutex);
        *socket_context = nullptr;
        const auto found = state.connections.find(connection);
        if (found == state.connections.end()) return;
        if (const auto count = state.per_address.find(found->second->address);
            count != state.per_address.end() && --count->second == 0)
            state.per_address.erase(count);
        state.connections.erase(found);
        return;
    }
    if (code != MHD_CONNECTION_NOTIFY_STARTED) return;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) return;
    // Small answers go out at once instead of waiting for more to send (Nagle's delay).
    const int on = 1;
    setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto tracked = std::make_unique<Tracked>();
    tracked->fd = info->connect_fd;
    tracked->address = client_address(connection);
    tracked->reading_since_ns = steady_ns();
    std::lock_guard lock(state.connections_mutex);
    *socket_context = tracked.get();
    ++state.per_address[tracked->address];
    state.connections[connection] = std::move(tracked);
}

namespace {

void log_library(void*, const char* format, va_list arguments) {
    char line[512];
    // Cuts a message at 511 characters. Its trailing line breaks go below, because the format adds
    // its own.
    std::vsnprintf(line, sizeof line, format, arguments);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::fprintf(stderr, "warptrail-server: http: %s\n", text.c_str());
}

}  // namespace

HttpServer::HttpServer(const Router& router, HttpLimits limits)
    : state_(std::make_unique<State>(router, limits)) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start(const ListenAddress& address) {
    if (state_->daemon != nullptr) throw std::logic_error("the server is started already");
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* socket_address = nullptr;
    unsigned flags =
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (inet_pton(AF_INET, address.host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(address.port);
        socket_address = reinterpret_cast<const sockaddr*>(&v4);
    } else if (inet_pton(AF_INET6, address.host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(address.port);
        socket_address = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        throw std::runtime_error("'" + address.host + "' is not an IPv4 or IPv6 address");
    }
    const HttpLimits& limits = state_->limits;
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_SOCK_ADDR, 0, const_cast<sockaddr*>(socket_address)},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits.connection_memory_bytes), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_timeout_s, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, limits.max_connections, nullptr},
        // No MHD_OPTION_PER_IP_CONNECTION_LIMIT: the per-address cap is the server's own (on_accept), since
        // a trusted proxy is exempt from it.
        {MHD_OPTION_LISTEN_BACKLOG_SIZE, limits.listen_backlog, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&State::on_completed), state_.get()},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&State::on_uri), state_.get()},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&State::on_connection), state_.get()},
    };
    // One thread: the polling thread itself; more: a pool of them, each with its own epoll set.
    if (limits.threads > 1) options.push_back({MHD_OPTION_THREAD_POOL_SIZE, limits.threads, nullptr});
    options.push_back({MHD_OPTION_END, 0, nullptr});
    state_->daemon = MHD_start_daemon(
        flags, address.port, &State::on_accept, state_.get(), &State::on_request, state_.get(),
        MHD_OPTION_EXTERNAL_LOGGER, &log_library, nullptr, MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (state_->daemon == nullptr)
        throw std::runtime_error("cannot listen on " + address.host + ":" + std::to_string(address.port) +
                                 " (in use, or not an address of this machine)");
    const MHD_DaemonInfo* info = MHD_get_daemon_info(state_->daemon, MHD_DAEMON_INFO_BIND_PORT);
    state_->port = info != nullptr ? info->port : address.port;
    state_->watcher_stopping = false;
    state_->watcher = std::thread([state = state_.get()] { state->watch(); });
}

std::uint16_t HttpServer::port() const { return state_->port; }

std::size_t HttpServer::held() const {
    std::lock_guard lock(state_->connections_mutex);
    return state_->held;
}

// Connections already open go on and can finish their requests. MHD hands the listening socket
// back to the caller, so it has to be closed here.
void HttpServer::stop_accepting() {
    if (state_->daemon == nullptr) return;
    const MHD_socket listening = MHD_quiesce_daemon(state_->daemon);
    if (listening != MHD_INVALID_SOCKET) ::close(listening);
}

// True once no request is open, at once if none is; false when the bound passes first. A
// connection kept open may begin another request afterwards, so the result holds for that moment
// only.
bool HttpServer::wait_idle(std::chrono::milliseconds bound) const {
    std::unique_lock lock(state_->open_mutex);
    return state_->open_changed.wait_for(lock, bound, [this] { return state_->open_exchanges == 0; });
}

void HttpServer::stop() {
    if (state_->daemon == nullptr) return;
    {
        std::lock_guard lock(state_->connections_mutex);
        state_->watcher_stopping = true;
    }
    state_->watcher_wake.notify_all();
    if (state_->watcher.joinable()) state_->watcher.join();
    MHD_stop_daemon(state_->daemon);
    state_->daemon = nullptr;
}

}  // namespace warptrail::server
