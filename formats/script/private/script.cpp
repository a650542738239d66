// SPDX-License-Identifier: MIT
// The script format: the reader of scripts and recordings, and the writer of a recording's first and last
// lines.
#include "formats/script/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pc/pc_keys.h"
#include "text/printable.h"

namespace warptrail {

namespace {

// Turns script text into timed key events, and formats times, clocks and keys back into the lines
// of a recording. read_script takes lines from Lines and picks the header reader, the end-line
// reader or a new LineParser for them; parsed keys go into one shared vector, and the time a line
// returns is the lower bound for the next. The line readers report errors by throwing Failure,
// which read_script turns into a line and column. The loading functions gather all the bytes
// before any parsing starts.
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr int kMaxDecimals = 6;  // a millionth of a millisecond is the clock's nanosecond
// About 31 years: far beyond any run, and far from overflowing the clock.
constexpr std::int64_t kMaxTimeNs = 1'000'000'000'000'000'000;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Shared by the reader, is_recording and recording_header, so what is written is recognised when
// read back. It must stay in lower case, as kEndStart must: near_miss lowers only the line it
// tests, not this text.
constexpr std::string_view kHeaderStart = "# warptrail recording:";
constexpr std::string_view kEndStart = "# warptrail end:";
// The reasons read_end_line tries when it matches the last word of an end line; one left out of
// this array would be refused on reading.
constexpr std::array kEndReasons{EndReason::Normal, EndReason::Script, EndReason::Stop, EndReason::Fatal,
                                 EndReason::Break,  EndReason::Signal, EndReason::Quit};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Because '#' ends a token, a comment may follow a key with no blank between: "1500 Up#note". A
// quote is not included here, so '1500"a"' is taken as one token and refused as a bad time.
bool ends_token(char c) { return is_blank(c) || c == '#'; }

// A line that reads as `form` (a recording's first or last line) but for its blanks or case: "#warptrail
// end:", "#  warptrail end :", "# Warptrail End:". Taken as a comment it would silently drop what it says, so
// it is an error, as an end reason in another case ("QUIT") is: each line has one form.
bool near_miss(std::string_view line, std::string_view form) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t at = 0;
    for (const char wanted : form) {
        // Blanks are skipped in both the form and the line, so their number and place do not
        // matter. The comparison stops with the form's colon, and what follows it in the line is
        // not looked at.
        if (is_blank(wanted)) continue;
        while (at < line.size() && is_blank(line[at])) ++at;
        if (at >= line.size() || lower(line[at]) != wanted) return false;
        ++at;
    }
    // The exact form is no near miss: callers test for it first, and this keeps the answer right
    // without relying on that order.
    return !line.starts_with(form);
}

// Thrown inside the parser only; parse_script turns it into its result.
struct Failure {
    std::size_t column = 0;  // 0-based within the line
    std::string message;
};

// One line, read left to right.
class LineParser final {
  public:
    // The vector belongs to the caller and must outlive the parser. Keys are added as they are
    // read, so a line that fails halfway leaves its earlier keys there; read_script then returns
    // the error and drops the whole vector.
    LineParser(std::string_view line, std::int64_t previous_ns, std::vector<ScriptEvent>& events)
        : line_(line), previous_ns_(previous_ns), events_(events) {}

    // The line's time, or nothing for a blank or comment line.
    std::optional<std::int64_t> parse() {
        skip_blanks();
        // Returning nothing, rather than a time of 0, lets the caller keep the previous line's
        // time as the lower bound.
        if (at_end()) return std::nullopt;
        const std::int64_t at_ns = parse_time();
        // Just past the time, which is where the error points when no key follows it.
        const std::size_t keys_column = pos_;
        int tokens = 0;
        // A token that is read moves pos_ forward, or its reader throws, so the loop ends.
        // parse_name gets at least one character, since blanks, '#' and quotes are ruled out
        // before it is called.
        for (skip_blanks(); !at_end(); skip_blanks()) {
            if (line_[pos_] == '"') {
                parse_string(at_ns);
            } else {
                parse_name(at_ns);
            }
            // An empty string counts as a token although it adds no key, so '1500 ""' is accepted
            // and still moves the time on.
            ++tokens;
        }
        if (tokens == 0) throw Failure{keys_column, "expected a key name or a quoted string after the time"};
        return at_ns;
    }

  private:
    // A '#' inside quotes does not end the line, because parse_string consumes it before this is
    // asked again.
    bool at_end() const { return pos_ >= line_.size() || line_[pos_] == '#'; }
    void skip_blanks() {
        while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
    }

    // The time is absolute, or counted from the previous timed line when it starts with '+': after
    // a line at 1500, "+250" gives 1750 ms. Both kinds return nanoseconds that are not before
    // previous_ns_.
    std::int64_t parse_time() {
        const std::size_t start = pos_;
        while (pos_ < line_.size() && !ends_token(line_[pos_])) ++pos_;
        const std::string_view token = line_.substr(start, pos_ - start);
        // front() needs a character, and there is one: parse() calls this only when pos_ is
        // neither at the end nor on a blank or '#'. A lone "+" leaves an empty number, which
        // parse_milliseconds refuses.
        const bool relative = token.front() == '+';
        const std::optional<std::int64_t> ns = parse_milliseconds(relative ? token.substr(1) : token);
        if (!ns) {
            throw Failure{start, "bad time '" + printable(token) +
                                     "': expected milliseconds such as 1500, 1500.25 or +250"};
        }
        if (relative) {
            // Compared by subtraction, so the sum is formed only once it is known to stay within
            // kMaxTimeNs.
            if (*ns > kMaxTimeNs - previous_ns_) throw Failure{start, "time too large"};
            return previous_ns_ + *ns;
        }
        // An equal time is allowed, so several lines may put keys at the same moment.
        if (*ns < previous_ns_) {
            throw Failure{start, "time goes back: the line before is at " + script_ms(previous_ns_) + " ms"};
        }
        return *ns;
    }

    void parse_name(std::int64_t at_ns) {
        const std::size_t start = pos_;
        while (pos_ < line_.size() && !ends_token(line_[pos_]) && line_[pos_] != '"') ++pos_;
        const std::string_view name = line_.substr(start, pos_ - start);
        // These two words take a number after them, so they are handled before the table of named
        // keys is asked.
        if (same_key_name(name, "ext") || same_key_name(name, "chr")) {
            parse_code(at_ns, same_key_name(name, "ext"));
            return;
        }
        const std::optional<NamedKey> named = find_named_key(name);
        if (!named) throw Failure{start, "unknown key name '" + printable(name) + "'"};
        // The name stops at a quote as well as at a blank, so 'Up"a"' gets this message at the
        // quote instead of an unknown key name that includes the string.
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
        // The bound on code stops the loop after a value of 1000 or more, so a long run of digits
        // cannot overflow the int. Such a value is refused by the range check below, while leading
        // zeros are harmless: "072" is 72.
        while (pos_ < line_.size() && is_digit(line_[pos_]) && code < 1000)
            code = code * 10 + (line_[pos_++] - '0');
        if (pos_ == start || code < 1 || code > 255 || (pos_ < line_.size() && !ends_token(line_[pos_]))) {
            throw Failure{start, "expected a code from 1 to 255"};
        }
        const auto byte = static_cast<std::uint8_t>(code);
        const char c = static_cast<char>(byte);
        // An extended key has character 0 and carries its code as the scan code, so "ext 72" gives
        // Key{0, 72}. For "chr 13" the code is the character, and the scan code is looked up from
        // it.
        events_.push_back(
            ScriptEvent{at_ns, extended ? Key{0, byte} : Key{byte, scan_code_for_char(c)}, false});
    }

    void parse_string(std::int64_t at_ns) {
        // The opening quote's place is kept because a missing closing quote is only noticed at the
        // end of the line, and the error should point to where the string began.
        const std::size_t open = pos_++;
        for (;;) {
            if (pos_ >= line_.size()) throw Failure{open, "string without its closing '\"'"};
            char c = line_[pos_];
            if (c == '"') break;
            if (c == '\\') {
                // A backslash as the line's last character yields '\0' here, which fails the test
                // below without reading past the end.
                const char escaped = pos_ + 1 < line_.size() ? line_[pos_ + 1] : '\0';
                if (escaped != '"' && escaped != '\\') {
                    throw Failure{pos_, "unknown escape: only \\\" and \\\\ may follow a backslash"};
                }
                c = escaped;
                ++pos_;
            } else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
                throw Failure{pos_, "only printable ASCII characters can be typed"};
            }
            // Each character becomes a key of its own, all at the line's time; their order in the
            // vector is the order of typing.
            events_.push_back(
                ScriptEvent{at_ns, Key{static_cast<std::uint8_t>(c), scan_code_for_char(c)}, false});
            ++pos_;
        }
        // Only a blank, a '#' or the end may come next, so two strings cannot touch: '"a""b"' is
        // refused at the second opening quote.
        ++pos_;  // the closing quote
        if (pos_ < line_.size() && !ends_token(line_[pos_]))
            throw Failure{pos_, "expected a blank after the string"};
    }

    std::string_view line_;
    std::size_t pos_ = 0;
    std::int64_t previous_ns_ = 0;
    std::vector<ScriptEvent>& events_;
};

struct Word {
    std::string_view text;
    std::size_t column = 0;  // 0-based within the line
};

// The blank-separated words of `line` from `from` on.
std::vector<Word> words_of(std::string_view line, std::size_t from) {
    std::vector<Word> words;
    std::size_t pos = from;
    for (;;) {
        while (pos < line.size() && is_blank(line[pos])) ++pos;
        if (pos >= line.size()) return words;
        const std::size_t start = pos;
        while (pos < line.size() && !is_blank(line[pos])) ++pos;
        words.push_back(Word{line.substr(start, pos - start), start});
    }
}

std::string quoted(std::string_view text) { return "'" + printable(text) + "'"; }

// A recording's first line: "--format N --clock HH:MM:SS.hh --count-us N", each at most once, nothing else.
void read_header(std::string_view line, ScriptFile& script) {
    const std::vector<Word> words = words_of(line, kHeaderStart.size());
    // The version first: a later format may carry options this program does not know.
    script.format = kOldestScriptFormat;
    // Looks for --format wherever it stands and stops at the first one. One with no value after it
    // is passed over here and reported by the second pass, which also refuses a repeated one.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i].text != "--format") continue;
        const Word& value = words[i + 1];
        const std::optional<std::int64_t> format = parse_decimal(value.text, 0, 1'000'000);
        if (!format) {
            throw Failure{value.column,
                          "bad format " + quoted(value.text) + " for --format: expected a number"};
        }
        if (*format < kOldestScriptFormat || *format > kScriptFormat) {
            std::string known;
            // Builds the list for the message: no separator before the first number and " and "
            // before the last, so formats 1 and 2 read "1 and 2".
            for (int f = kOldestScriptFormat; f <= kScriptFormat; ++f)
                known += (f == kOldestScriptFormat ? ""
                          : f == kScriptFormat     ? " and "
                                                   : ", ") +
                         std::to_string(f);
            throw Failure{value.column, "the recording is in format " + std::to_string(*format) +
                                            ", which this program does not know (it reads formats " + known +
                                            ")"};
        }
        script.format = static_cast<int>(*format);
        break;
    }
    bool given[3] = {false, false, false};
    // Words are taken in pairs, name then value, so a stray word in a name's place is reported as
    // an unknown option. The format's value was already checked above and is not read again.
    for (std::size_t i = 0; i < words.size(); i += 2) {
        const Word& name = words[i];
        constexpr std::string_view kNames[3] = {"--format", "--clock", "--count-us"};
        std::size_t which = 0;
        while (which < 3 && name.text != kNames[which]) ++which;
        if (which == 3) {
            throw Failure{name.column,
                          "unknown option " + quoted(name.text) + " in a recording's first line"};
        }
        if (given[which]) throw Failure{name.column, "option " + std::string(name.text) + " is given twice"};
        given[which] = true;
        if (i + 1 == words.size()) {
            // The column just after the name, where the value was expected.
            throw Failure{name.column + name.text.size(),
                          "option " + std::string(name.text) + " needs a value"};
        }
        const Word& value = words[i + 1];
        if (which == 1) {
            script.clock = parse_clock(value.text);
            if (!script.clock) {
                throw Failure{value.column,
                              "bad time of day " + quoted(value.text) + " for --clock: expected HH:MM:SS.hh"};
            }
        } else if (which == 2) {
            const std::optional<std::int64_t> count_us = parse_decimal(value.text, 0, kMaxCountUs);
            if (!count_us) {
                throw Failure{value.column, "bad number " + quoted(value.text) +
                                                " for --count-us: expected 0 to " +
                                                std::to_string(kMaxCountUs)};
            }
            // Microseconds to nanoseconds; with kMaxCountUs as the limit the product is at most
            // 10'000'000'000, well within 64 bits.
            script.count_ns = *count_us * 1000;
        }
    }
}

// "# warptrail end: MS REASON", its time not before the last key's.
ScriptEnd read_end_line(std::string_view line, std::int64_t previous_ns) {
    const std::vector<Word> words = words_of(line, kEndStart.size());
    // Exactly a time and a reason: a trailing comment counts as extra words here. The error points
    // at the first extra word, or at the end of the line when something is missing.
    if (words.size() != 2) {
        throw Failure{words.size() > 2 ? words[2].column : line.size(),
                      "expected the end line as '# warptrail end: MS REASON'"};
    }
    // Read without the '+' form of key lines, so "+250" is a bad time here.
    const std::optional<std::int64_t> at_ns = parse_milliseconds(words[0].text);
    if (!at_ns) {
        throw Failure{words[0].column,
                      "bad time " + quoted(words[0].text) + ": expected milliseconds such as 1500.25"};
    }
    if (*at_ns < previous_ns) {
        throw Failure{words[0].column,
                      "time goes back: the line before is at " + script_ms(previous_ns) + " ms"};
    }
    for (const EndReason reason : kEndReasons) {
        // The match is exact, case included.
        if (words[1].text == to_string(reason)) return ScriptEnd{*at_ns, reason};
    }
    throw Failure{words[1].column, "unknown end " + quoted(words[1].text) +
                                       ": expected normal, script, stop, fatal, break, signal or quit"};
}

// The text's lines: each ends in LF, CR LF or a lone CR, as files written on different systems do.
class Lines final {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    // The next line without its end, or nothing at the end of the text.
    std::optional<std::string_view> next() {
        // Tested on the remaining text, so a final line end does not produce an extra empty line,
        // while an empty line in the middle is returned as an empty view: "a\n\nb" gives "a", ""
        // and "b".
        if (text_.empty()) return std::nullopt;
        const std::size_t line_end = text_.find_first_of("\r\n");
        const std::string_view line = text_.substr(0, line_end);
        std::size_t after = line_end == std::string_view::npos ? text_.size() : line_end + 1;
        // CR LF is taken as one line end; counted as two it would add an empty line and shift the
        // line numbers in errors.
        if (line_end != std::string_view::npos && text_[line_end] == '\r' && after < text_.size() &&
            text_[after] == '\n') {
            ++after;
        }
        text_.remove_prefix(after);
        return line;
    }

  private:
    std::string_view text_;
};

}  // namespace

std::variant<ScriptFile, ScriptError> read_script(std::string_view text) {
    ScriptFile script;
    std::int64_t previous_ns = 0;
    int line_number = 0;
    int end_line = 0;
    // Editors on some systems start a UTF-8 file with a byte-order mark; it is no part of the first line.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    Lines lines(text);
    while (const std::optional<std::string_view> line = lines.next()) {
        ++line_number;
        try {
            // Only the first line can be a header; further down the same text is an ordinary
            // comment. Without a header the format stays 0, so the end-line tests below do not
            // apply, and an end line in a plain or format 1 script is just a comment.
            if (line_number == 1 && line->starts_with(kHeaderStart)) {
                read_header(*line, script);
            } else if (line_number == 1 && near_miss(*line, kHeaderStart)) {
                throw Failure{0, "expected the first line as '# warptrail recording: OPTIONS'"};
            } else if (script.end) {
                // Whatever follows the end line would be played by nobody: a recording spliced or appended
                // to.
                if (line->find_first_not_of(" \t") != std::string_view::npos)
                    throw Failure{0,
                                  "nothing may follow the end line (line " + std::to_string(end_line) + ")"};
            } else if (script.format >= 2 && line->starts_with(kEndStart)) {
                script.end = read_end_line(*line, previous_ns);
                // Kept for the message about text found after the end line. Once script.end is
                // set, only blank lines are accepted, and even a comment is an error.
                end_line = line_number;
            } else if (script.format >= 2 && near_miss(*line, kEndStart)) {
                throw Failure{0, "expected the end line as '# warptrail end: MS REASON'"};
            } else if (const auto at_ns = LineParser(*line, previous_ns, script.events).parse()) {
                // Set only for lines that had a time, so blanks and comments do not disturb the
                // order check or a later '+' time.
                previous_ns = *at_ns;
            }
        } catch (const Failure& failure) {
            // Columns are counted from 0 while parsing and from 1 in the result. Returning here
            // also discards the partly filled script.
            return ScriptError{line_number, static_cast<int>(failure.column) + 1, failure.message};
        }
    }
    // A recording cut short (the program killed) ends just after its last key.
    if (script.format >= 2 && !script.end) script.end = ScriptEnd{previous_ns, EndReason::Stop};
    return script;
}

std::variant<std::vector<ScriptEvent>, ScriptError> parse_script(std::string_view text) {
    auto read = read_script(text);
    // A script error passes through unchanged; otherwise the header values and the end are dropped
    // and the events moved out.
    if (auto* error = std::get_if<ScriptError>(&read)) return std::move(*error);
    return std::move(std::get<ScriptFile>(read).events);
}

namespace {

// Takes the error number as an argument so that the caller reads errno before another call can
// change it. The first letter is lowered because the text follows a colon in load_script's
// message: "Is a directory" becomes "is a directory".
void say_reason(int error_number, std::string& why) {
    why = std::strerror(error_number);
    if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
}

}  // namespace

std::optional<std::string> read_script_descriptor(int fd, std::string& why) {
    // Read straight into the text, its size told by the file where it has one (a memory file, a file);
    // a pipe grows it a block at a time.
    struct stat status {};
    std::size_t expected = 0;
    // The size is only a hint for the first buffer. A regular file that reports 0 bytes is read
    // like a pipe, and a file that grows meanwhile is still read to its end.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        expected = std::min<std::size_t>(static_cast<std::size_t>(status.st_size), kMaxScriptBytes);
    // One byte more than told, so that the read that finds the end needs no room of its own.
    std::string text(expected > 0 ? expected + 1 : 64 * 1024, '\0');
    std::size_t length = 0;
    for (;;) {
        // Growing must come before the read: with no room left, read() would be asked for 0 bytes
        // and return 0, which looks like the end of the file.
        if (length == text.size()) text.resize(text.size() * 2);
        const ssize_t n = ::read(fd, text.data() + length, text.size() - length);
        if (n == 0) break;
        if (n < 0) {
            // A signal arrived before any data was read; length has not changed, so the same read
            // is simply tried again.
            if (errno == EINTR) continue;
            say_reason(errno, why);
            return std::nullopt;
        }
        length += static_cast<std::size_t>(n);
        // A file over the limit still gets here: its buffer is kMaxScriptBytes + 1 bytes, so
        // filling it takes length one past the limit. Exactly kMaxScriptBytes is accepted.
        if (length > kMaxScriptBytes) {
            why = "too large: more than 16 MiB";
            return std::nullopt;
        }
    }
    // Cuts off the zero bytes that filled the unused part of the buffer; they would otherwise be
    // parsed as text.
    text.resize(length);
    return text;
}

std::optional<std::string> read_script_file(const std::string& path, std::string& why) {
    // O_NOCTTY keeps a terminal opened by path from becoming the controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of programs started later. Opening a directory succeeds
    // here, and the read then fails with the reason.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        say_reason(errno, why);
        return std::nullopt;
    }
    // Any reason is already copied into why at this point, so the close that follows cannot alter
    // it.
    std::optional<std::string> text = read_script_descriptor(fd, why);
    ::close(fd);
    return text;
}

std::optional<ScriptFile> load_script(const std::string& path, std::string_view what, std::string& error,
                                      std::string* bytes) {
    std::string why;
    const std::optional<std::string> text = read_script_file(path, why);
    if (!text) {
        error = "cannot read the " + std::string(what) + " '" + printable(path) + "': " + why;
        return std::nullopt;
    }
    // Copied before parsing, so the caller has the bytes even when the script turns out to have an
    // error. A failed read leaves them untouched.
    if (bytes != nullptr) *bytes = *text;
    return read_named_script(path, *text, error);
}

// Looks only at the start of the text: the options may still be wrong, and a near miss of the
// first line answers false although read_script reports it as an error.
bool is_recording(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text.starts_with(kHeaderStart);
}

std::optional<ScriptFile> read_named_script(std::string_view name, std::string_view text,
                                            std::string& error) {
    auto read = read_script(text);
    if (const auto* bad = std::get_if<ScriptError>(&read)) {
        // The name may hold any bytes, so it goes through printable() first.
        error = printable(name) + ":" + std::to_string(bad->line) + ":" + std::to_string(bad->column) + ": " +
                bad->message;
        return std::nullopt;
    }
    return std::get<ScriptFile>(std::move(read));
}

std::optional<std::int64_t> parse_decimal(std::string_view text, int decimals, std::int64_t max) {
    std::size_t pos = 0;
    std::int64_t value = 0;
    // One more digit, unless the value would pass max (checked before it could overflow).
    const auto push_digit = [&value, max](char digit) {
        // At kMaxCountUs, 10'000'000, a value of 1'000'000 takes another 0, since 10'000'000 / 10
        // is not below it. A 1 is refused: (10'000'000 - 1) / 10 is 999'999.
        if (value > (max - (digit - '0')) / 10) return false;
        value = value * 10 + (digit - '0');
        return true;
    };
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
        if (!push_digit(text[pos])) return std::nullopt;
    }
    // At least one digit must come before any point, which also refuses an empty text and a sign.
    if (pos == 0) return std::nullopt;
    int taken = 0;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t point = pos++;
        for (; pos < text.size() && is_digit(text[pos]); ++pos) {
            // Decimals beyond the precision are checked but not counted, so with 0 decimals "2.0"
            // is still 2, while "2.5" is refused instead of being rounded.
            if (taken == decimals) {
                // Past the precision only zeros: "1.0000" is 1 at any precision.
                if (text[pos] != '0') return std::nullopt;
                continue;
            }
            if (!push_digit(text[pos])) return std::nullopt;
            ++taken;
        }
        if (pos == point + 1) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    // Fills up the missing decimals with zeros: "1.25" at 3 decimals has reached 125 with two
    // taken, and one zero makes it 1250. These zeros pass the same limit check, so a whole number
    // can still be refused here for being too large once scaled.
    for (; taken < decimals; ++taken) {
        if (!push_digit('0')) return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> parse_milliseconds(std::string_view text) {
    return parse_decimal(text, kMaxDecimals, kMaxTimeNs);
}

std::string script_ms(std::int64_t ns) {
    std::string text = std::to_string(ns / kNsPerMs);
    const std::int64_t rest = ns % kNsPerMs;
    if (rest != 0) {
        // Adding kNsPerMs puts a 1 in front that keeps the leading zeros, and substr(1) removes
        // it: a rest of 500 gives 1000500, then "000500", and "0005" after trimming. The trimming
        // stops in time because rest is not 0.
        std::string decimals = std::to_string(kNsPerMs + rest).substr(1);
        while (decimals.back() == '0') decimals.pop_back();
        text += "." + decimals;
    }
    return text;
}

std::optional<WallClock> parse_clock(std::string_view text) {
    // Reads two characters with no length check of its own, so the caller must know that they
    // exist.
    const auto two_digits = [text](std::size_t at, int high, int& value) {
        const char a = text[at];
        const char b = text[at + 1];
        if (!is_digit(a) || !is_digit(b)) return false;
        value = (a - '0') * 10 + (b - '0');
        return value <= high;
    };
    WallClock clock;
    // The length test has to stay first: the && chain stops there for a short text, before any
    // character is indexed.
    const bool fits = (text.size() == 8 || (text.size() == 11 && text[8] == '.')) && text[2] == ':' &&
                      text[5] == ':' && two_digits(0, 23, clock.hours) && two_digits(3, 59, clock.minutes) &&
                      two_digits(6, 59, clock.seconds) &&
                      (text.size() == 8 || two_digits(9, 99, clock.hundredths));
    if (!fits) return std::nullopt;
    return clock;
}

std::string clock_text(WallClock clock) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", clock.hours, clock.minutes, clock.seconds,
                  clock.hundredths);
    return text;
}

std::string recording_header(WallClock clock, std::int64_t count_ns, int format) {
    // Division drops any part of the count below a microsecond, so 1500 ns is written as 1. The
    // options are in the form read_header reads.
    return std::string(kHeaderStart) + " --format " + std::to_string(format) + " --clock " +
           clock_text(clock) + " --count-us " + std::to_string(count_ns / 1000);
}

std::string recording_key_line(const ScriptEvent& event) {
    // For a break event the key is ignored and the fixed name is written.
    return script_ms(event.at_ns) + " " + (event.is_break ? std::string("CtrlBreak") : script_key(event.key));
}

std::string recording_end_line(std::int64_t at_ns, EndReason reason) {
    // The time is written exactly, to the nanosecond, so reading it back cannot put the end before
    // a last key written at the same moment.
    return std::string(kEndStart) + " " + script_ms(at_ns) + " " + to_string(reason);
}

}  // namespace warptrail
