// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "value.h"

#include "display.h"

#include <charconv>

namespace show {

namespace {
// A fixed set of whitespace, so the result does not depend on the locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
} // namespace

std::optional<int> parseValue(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    const bool negative = !text.empty() && text.front() == '-';
    // A lone "-" leaves no digits and is refused below.
    const std::string_view digits = negative ? text.substr(1) : text;
    // from_chars would take a second minus or a plus; only digits may follow.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Nine digits at most always fit in an int, so from_chars cannot fail here; "000000042" is
    // read as 42.
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (negative)
        value = -value;
    if (value < MinValue || value > MaxValue)
        return std::nullopt;
    return value;
}

// Digits fill from the right; for -42 without padding, positions 3 and 2 get 2 and 4 and the minus
// lands in position 1 (" -42"). With zeroPad, position 1 gets a zero and the minus moves to
// position 0 ("-042").
std::array<uint8_t, 4> valuePatterns(int value, bool zeroPad)
{
    std::array<uint8_t, 4> patterns{};
    const bool negative = value < 0;
    unsigned magnitude = static_cast<unsigned>(negative ? -value : value);
    int position = 3;
    do {
        patterns[position--] = SegmentTable[magnitude % 10];
        magnitude /= 10;
    } while (magnitude > 0 && position >= 0);
    const int firstFree = negative ? 1 : 0;
    if (zeroPad)
        for (; position >= firstFree; --position)
            patterns[position] = SegmentTable[0];
    if (negative)
        patterns[zeroPad ? 0 : position] = MinusPattern;
    return patterns;
}

std::array<uint8_t, 4> clockPatterns(const std::tm &time, ClockFace face)
{
    const bool hours = face == ClockFace::HoursMinutes;
    const int high = hours ? time.tm_hour : time.tm_min;
    const int low = hours ? time.tm_min : time.tm_sec;
    // With hhmm, an hour below ten leaves the first position dark (9:05 shows " 905"); mmss keeps
    // the leading zero ("0905").
    return {high >= 10 || !hours ? SegmentTable[high / 10] : uint8_t{0}, SegmentTable[high % 10],
            SegmentTable[low / 10], SegmentTable[low % 10]};
}

} // namespace show
