// The script of a headless run: "TIME KEY..." lines.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/pc_keys.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/printable.h"

namespace warptrail {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr int kMaxDecimals = 6;  // a millionth of a millisecond is the clock's nanosecond
// About 31 years: far beyond any run, and far from overflowing the clock.
constexpr std::int64_t kMaxTimeNs = 1'000'000'000'000'000'000;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Hours of play at several keys a second fit in far less; more is a wrong file (a device, a core dump) that
// must not fill the memory.
constexpr std::size_t kMaxScriptBytes = 16 * 1024 * 1024;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// A '#' ends a token without a blank before it, so "1500#note" still gives the time 1500.
bool ends_token(char c) { return is_blank(c) || c == '#'; }

// Thrown inside the parser only; parse_script turns it into its result.
struct Failure {
    std::size_t column = 0;  // 0-based within the line
    std::string message;
};

// One line, read left to right.
class LineParser final {
  public:
    // Keys go straight into the caller's list as they are read, so a line that fails halfway
    // leaves its earlier keys there; parse_script then drops the whole list.
    LineParser(std::string_view line, std::int64_t previous_ns, std::vector<ScriptEvent>& events)
        : line_(line), previous_ns_(previous_ns), events_(events) {}

    // The line's time, or nothing for a blank or comment line.
    std::optional<std::int64_t> parse() {
        skip_blanks();
        if (at_end()) return std::nullopt;
        const std::int64_t at_ns = parse_time();
        const std::size_t keys_column = pos_;
        int tokens = 0;
        // Each pass starts on a character that is neither blank nor '#', and both parsers consume
        // at least one character or throw, so the loop ends.
        for (skip_blanks(); !at_end(); skip_blanks()) {
            if (line_[pos_] == '"') {
                parse_string(at_ns);
            } else {
                parse_name(at_ns);
            }
            // A pair of quotes with nothing between them counts as a token too: such a line adds
            // no key but still moves the time on for a later "+".
            ++tokens;
        }
        if (tokens == 0) throw Failure{keys_column, "expected a key name or a quoted string after the time"};
        return at_ns;
    }

  private:
    // Asked between tokens only, so a '#' inside a quoted string is an ordinary character and
    // starts no comment.
    bool at_end() const { return pos_ >= line_.size() || line_[pos_] == '#'; }
    void skip_blanks() {
        while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
    }

    // Called with pos_ on a character that is neither blank nor '#', so the token has at least one
    // character and front() is valid.
    std::int64_t parse_time() {
        const std::size_t start = pos_;
        while (pos_ < line_.size() && !ends_token(line_[pos_])) ++pos_;
        const std::string_view token = line_.substr(start, pos_ - start);
        const bool relative = token.front() == '+';
        const std::optional<std::int64_t> ns = parse_milliseconds(relative ? token.substr(1) : token);
        if (!ns) {
            throw Failure{start, "bad time '" + printable(token) +
                                     "': expected milliseconds such as 1500, 1500.25 or +250"};
        }
        if (relative) {
            // Compared by subtraction, before the sum is made, so the sum stays within the limit.
            // After a line at 1500 ms, "+250" gives 1750 ms.
            if (*ns > kMaxTimeNs - previous_ns_) throw Failure{start, "time too large"};
            return previous_ns_ + *ns;
        }
        // An equal time is accepted: several lines may share one moment, and their keys stay in
        // file order.
        if (*ns < previous_ns_) {
            throw Failure{start, "time goes back: the line before is at " + ms_text(previous_ns_) + " ms"};
        }
        return *ns;
    }

    // The name also stops at a quote, so a known name with a string glued to it is reported at the
    // quote as a missing blank, not as an unknown name.
    void parse_name(std::int64_t at_ns) {
        const std::size_t start = pos_;
        while (pos_ < line_.size() && !ends_token(line_[pos_]) && line_[pos_] != '"') ++pos_;
        const std::string_view name = line_.substr(start, pos_ - start);
        // These two words take a number as their next token, so they are handled before the table
        // of names is asked.
        if (name == "ext" || name == "chr") {
            parse_code(at_ns, name == "ext");
            return;
        }
        const std::optional<NamedKey> named = find_named_key(name);
        if (!named) throw Failure{start, "unknown key name '" + printable(name) + "'"};
        if (pos_ < line_.size() && line_[pos_] == '"')
            throw Failure{pos_, "expected a blank before the string"};
        events_.push_back(ScriptEvent{at_ns, named->key, named->is_break});
    }

    // "ext N": the extended key of scan code N; "chr N": the character code N (as traces name such keys, and
    // recordings write them).
    void parse_code(std::int64_t at_ns, bool extended) {
        skip_blanks();
        const std::size_t start = pos_;
        int code = 0;
        // Reading stops once the code reaches 1000, so a long run of digits cannot overflow the
        // int; whatever was read by then is refused by the range check below.
        while (pos_ < line_.size() && is_digit(line_[pos_]) && code < 1000)
            code = code * 10 + (line_[pos_++] - '0');
        if (pos_ == start || code < 1 || code > 255 || (pos_ < line_.size() && !ends_token(line_[pos_]))) {
            throw Failure{start, "expected a code from 1 to 255"};
        }
        const auto byte = static_cast<std::uint8_t>(code);
        const char c = static_cast<char>(byte);
        // An extended key has character code 0 and carries N as its scan code; a character carries
        // N first and the scan code looked up for it.
        events_.push_back(
            ScriptEvent{at_ns, extended ? Key{0, byte} : Key{byte, scan_code_for_char(c)}, false});
    }

    // Every character becomes an event of its own at the same time, in the order written.
    void parse_string(std::int64_t at_ns) {
        const std::size_t open = pos_++;
        for (;;) {
            if (pos_ >= line_.size()) throw Failure{open, "string without its closing '\"'"};
            char c = line_[pos_];
            if (c == '"') break;
            if (c == '\\') {
                // A backslash at the end of the line yields '\0' here, which the next check
                // refuses like any other wrong escape.
                const char escaped = pos_ + 1 < line_.size() ? line_[pos_ + 1] : '\0';
                if (escaped != '"' && escaped != '\\') {
                    throw Failure{pos_, "unknown escape: only \\\" and \\\\ may follow a backslash"};
                }
                c = escaped;
                // Steps over the backslash; the step at the end of the loop then passes the
                // escaped character, so an escaped quote does not close the string.
                ++pos_;
            } else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
                throw Failure{pos_, "only printable ASCII characters can be typed"};
            }
            events_.push_back(
                ScriptEvent{at_ns, Key{static_cast<std::uint8_t>(c), scan_code_for_char(c)}, false});
            ++pos_;
        }
        ++pos_;  // the closing quote
        if (pos_ < line_.size() && !ends_token(line_[pos_]))
            throw Failure{pos_, "expected a blank after the string"};
    }

    // The reverse of parse_milliseconds, without trailing zeros. For 1500250000 ns the rest is
    // 250000; adding 1000000 keeps leading zeros, and dropping the first digit leaves "250000",
    // shown as 1500.25.
    static std::string ms_text(std::int64_t ns) {
        std::string text = std::to_string(ns / kNsPerMs);
        std::int64_t rest = ns % kNsPerMs;
        if (rest != 0) {
            std::string decimals = std::to_string(kNsPerMs + rest).substr(1);
            while (decimals.back() == '0') decimals.pop_back();
            text += "." + decimals;
        }
        return text;
    }

    std::string_view line_;
    std::size_t pos_ = 0;
    std::int64_t previous_ns_ = 0;
    std::vector<ScriptEvent>& events_;
};

}  // namespace

// Reads until the end of the data instead of asking for a size first. On failure `why` holds the
// reason and the descriptor is closed; on success `why` is left as it was.
std::optional<std::string> read_script_file(const std::string& path, std::string& why) {
    const auto reason = [&why](int error_number) {
        why = std::strerror(error_number);
        // Lower case, so that the reason can follow a colon in a longer message.
        if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason(errno);
        return std::nullopt;
    }
    std::string text;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            // A signal whose handler was installed without SA_RESTART can interrupt the read
            // before any data came; the same read is simply tried again.
            if (errno == EINTR) continue;
            // errno is taken before close, which may change it.
            reason(errno);
            ::close(fd);
            return std::nullopt;
        }
        // Checked before appending, so the text stays within the limit; exactly 16 MiB is still
        // accepted.
        if (text.size() + static_cast<std::size_t>(n) > kMaxScriptBytes) {
            why = "too large: more than 16 MiB";
            ::close(fd);
            return std::nullopt;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Works in whole numbers, so no fraction is rounded: "1500.25" is 1500 * 1000000, then 2 * 100000
// and 5 * 10000, together 1500250000 ns. Signs and blanks are refused.
std::optional<std::int64_t> parse_milliseconds(std::string_view text) {
    std::size_t pos = 0;
    std::int64_t ms = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
        ms = ms * 10 + (text[pos] - '0');
        // Checked after each digit, so ms is small enough for the next multiplication and for the
        // conversion to nanoseconds.
        if (ms > kMaxTimeNs / kNsPerMs) return std::nullopt;
    }
    if (pos == 0) return std::nullopt;
    std::int64_t ns = ms * kNsPerMs;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::int64_t scale = kNsPerMs;
        int decimals = 0;
        for (; pos < text.size() && is_digit(text[pos]); ++pos) {
            // The sixth decimal brings scale down to 1; a seventh is refused even when it is 0.
            if (++decimals > kMaxDecimals) return std::nullopt;
            scale /= 10;
            ns += (text[pos] - '0') * scale;
        }
        if (decimals == 0) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    return ns;
}

// Stops at the first bad line and returns only its error. Otherwise the events come back with
// times that do not decrease; an empty text gives an empty list.
std::variant<std::vector<ScriptEvent>, ScriptError> parse_script(std::string_view text) {
    std::vector<ScriptEvent> events;
    std::int64_t previous_ns = 0;
    int line_number = 0;
    // Editors on some systems start a UTF-8 file with a byte-order mark; it is no part of the first line.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    while (!text.empty()) {
        ++line_number;
        // A line ends in LF, CR LF or a lone CR, as files written on different systems do.
        const std::size_t line_end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, line_end);
        std::size_t next = line_end == std::string_view::npos ? text.size() : line_end + 1;
        // CR LF is taken as one line end; as two it would add an empty line and put the line
        // numbers of errors off.
        if (line_end != std::string_view::npos && text[line_end] == '\r' && next < text.size() &&
            text[next] == '\n') {
            ++next;
        }
        text.remove_prefix(next);
        try {
            // A blank or comment line gives no time, so a later "+" still counts from the last
            // line that had one.
            if (const auto at_ns = LineParser(line, previous_ns, events).parse()) previous_ns = *at_ns;
        } catch (const Failure& failure) {
            return ScriptError{line_number, static_cast<int>(failure.column) + 1, failure.message};
        }
    }
    return events;
}

}  // namespace warptrail
