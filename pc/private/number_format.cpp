// SPDX-License-Identifier: MIT
#include "pc/private/number_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace warptrail {

namespace {

constexpr int kSignificantDigits = 7;
constexpr std::int32_t kSevenDigitLimit = 10'000'000;  // 10^7: one more than the largest 7-digit count

// The first eight significant decimal digits of |value| (cut off, not rounded) and the decimal exponent of
// the first one. value must be finite and non-zero.
struct LeadingDigits {
    std::int32_t digits = 0;  // 8 digits, 10000000..99999999
    int exponent = 0;         // value = d.ddddddd... * 10^exponent
};

LeadingDigits leading_digits(float magnitude) {
    // The C library prints the exact binary value when asked for enough digits; 150 covers the longest
    // expansion of any float, so nothing here has been rounded yet.
    char buf[200];
    std::snprintf(buf, sizeof buf, "%.150e", magnitude);
    LeadingDigits out;
    const char* p = buf;
    int taken = 0;
    while (taken < kSignificantDigits + 1) {
        if (*p >= '0' && *p <= '9') {
            out.digits = out.digits * 10 + (*p - '0');
            ++taken;
        }
        ++p;
    }
    while (*p != 'e') ++p;
    out.exponent = std::atoi(p + 1);
    return out;
}

std::string exponent_text(int exponent) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "E%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return buf;
}

}  // namespace

std::size_t format_whole_number(float value, WholeNumberText& out) {
    // Whole numbers of at most seven digits are exact in a float and print as they are (zero as " 0"); this
    // keeps the score line of every step cheap.
    const float magnitude = std::fabs(value);
    if (!(magnitude < static_cast<float>(kSevenDigitLimit)) || magnitude != std::trunc(magnitude)) return 0;
    auto n = static_cast<std::int32_t>(magnitude);
    char digits[kSignificantDigits];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    std::size_t size = 0;
    out[size++] = value < 0.0f ? '-' : ' ';
    while (count > 0) out[size++] = digits[--count];
    return size;
}

std::string format_number(float value) {
    // The PC has no infinities or NaNs; an overflowed value shows as the largest number, a NaN as zero.
    if (std::isnan(value)) value = 0.0f;
    if (std::isinf(value)) value = std::copysign(std::numeric_limits<float>::max(), value);
    if (value == 0.0f) return " 0";

    if (WholeNumberText whole; const std::size_t size = format_whole_number(value, whole))
        return std::string(whole.data(), size);
    std::string out(1, value < 0.0f ? '-' : ' ');
    LeadingDigits lead = leading_digits(std::fabs(value));

    // Seven digits, the eighth rounding half up; a carry out of the seventh digit moves the exponent.
    std::int32_t kept = lead.digits / 10;
    if (lead.digits % 10 >= 5) ++kept;
    int exponent = lead.exponent;
    if (kept == kSevenDigitLimit) {
        kept /= 10;
        ++exponent;
    }
    std::string digits = std::to_string(kept);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int count = static_cast<int>(digits.size());

    // Place value of the last significant digit: -7 is the seventh decimal place.
    const int last_place = exponent - count + 1;
    if (exponent >= kSignificantDigits || last_place < -kSignificantDigits) {
        out += digits[0];
        if (count > 1) out += "." + digits.substr(1);
        out += exponent_text(exponent);
        return out;
    }
    if (exponent < 0) {
        out += '.';
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const auto whole = static_cast<std::size_t>(exponent + 1);
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
    } else {
        out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return out;
}

namespace {

bool ignored_in_number(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_type_mark(char c) { return c == '%' || c == '!' || c == '#'; }

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads "&H..." / "&O..." / "&..." at text[i] (the ampersand): a 16-bit integer whose top bit is the sign,
// as the PC stores it (&HFFFF is -1); more than 16 bits is Overflow.
ParsedNumber read_radix_integer(const std::string& text, std::size_t& i) {
    ++i;
    int radix = 8;
    if (i < text.size() && (text[i] == 'H' || text[i] == 'h')) {
        radix = 16;
        ++i;
    } else if (i < text.size() && (text[i] == 'O' || text[i] == 'o')) {
        ++i;
    }
    std::int32_t value = 0;
    bool any_digit = false;
    bool too_big = false;
    while (i < text.size()) {
        const int d = hex_value(text[i]);
        if (d < 0 || d >= radix) break;
        any_digit = true;
        value = value * radix + d;
        if (value > 0xFFFF) {
            too_big = true;
            value = 0;  // keeps reading the digits; the result is Overflow anyway
        }
        ++i;
    }
    if (!any_digit) return {ParseStatus::Redo, 0.0f};
    if (too_big) return {ParseStatus::Overflow, 0.0f};
    const std::int32_t signed_value = value >= 0x8000 ? value - 0x10000 : value;
    return {ParseStatus::Ok, static_cast<float>(signed_value)};
}

// Reads the decimal form at text[i]: sign, digits with at most one point, E or D exponent with its sign.
ParsedNumber read_decimal(const std::string& text, std::size_t& i) {
    std::string clean;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean += text[i++];
    bool any_digit = false;
    bool seen_point = false;
    while (i < text.size()) {
        const char c = text[i];
        if (is_digit(c)) {
            any_digit = true;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
        clean += c;
        ++i;
    }
    if (!any_digit) return {ParseStatus::Redo, 0.0f};
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        ++i;
        std::string exponent = "e";
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent += text[i++];
        bool exponent_digit = false;
        while (i < text.size() && is_digit(text[i])) {
            exponent += text[i++];
            exponent_digit = true;
        }
        // A bare "E" (or "E-") carries no exponent: "1E" reads as 1.
        if (exponent_digit) clean += exponent;
    }
    // strtof rounds correctly; an underflow simply reads as the tiny value or 0.
    const float value = std::strtof(clean.c_str(), nullptr);
    if (std::isinf(value)) return {ParseStatus::Overflow, 0.0f};
    return {ParseStatus::Ok, value};
}

}  // namespace

ParsedNumber parse_number(std::string_view line) {
    std::string text;
    for (char c : line) {
        if (!ignored_in_number(c)) text += c;
    }
    if (text.empty()) return {ParseStatus::Ok, 0.0f};

    std::size_t i = 0;
    const ParsedNumber number = text[0] == '&' ? read_radix_integer(text, i) : read_decimal(text, i);
    if (number.status == ParseStatus::Redo) return number;
    if (i < text.size() && is_type_mark(text[i])) ++i;
    // Something after the number is a wrong answer even when the number itself was too large.
    if (i != text.size()) return {ParseStatus::Redo, 0.0f};
    return number;
}

ParsedText parse_text(std::string_view line) {
    auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;

    ParsedText out;
    std::size_t rest = line.size();
    if (i < line.size() && line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) {
            out.text = std::string(line.substr(i + 1));
        } else {
            out.text = std::string(line.substr(i + 1, close - i - 1));
            rest = close + 1;
        }
    } else {
        const std::size_t comma = line.find(',', i);
        const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
        std::size_t last = end;
        while (last > i && is_blank(line[last - 1])) --last;
        out.text = std::string(line.substr(i, last - i));
        rest = end;
    }
    for (std::size_t k = rest; k < line.size(); ++k) {
        if (!is_blank(line[k])) {
            out.text.clear();
            return out;
        }
    }
    out.ok = true;
    return out;
}

}  // namespace warptrail
