// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "printable.h"

namespace rt {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 where the bytes are none.
std::size_t utf8Length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // 0xC0 and 0xC1 only start overlong two-byte forms, 0x80 to 0xBF are continuation bytes and
    // 0xF5 upward lie past U+10FFFF, so all of these give 0.
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // A sequence that runs past the end of the text counts as invalid.
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    // No overlong forms, surrogates or values past U+10FFFF.
    if ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) >= 0xA0) ||
        (lead == 0xF0 && byte(at + 1) < 0x90) || (lead == 0xF4 && byte(at + 1) >= 0x90))
        return 0;
    return length;
}

} // namespace

std::string printable(std::string_view text, std::size_t characters)
{
    std::string shown;
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < characters; ++count) {
        const std::size_t length = utf8Length(text, at);
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // A control character is a valid one-byte sequence, so it needs its own test besides
        // `length == 0`.
        if (length == 0 || c < 0x20 || c == 0x7F)
            shown += '?';
        else
            shown.append(text, at, length);
        // A bad byte advances by one, so the following byte is tried afresh and each bad byte
        // counts as one character.
        at += length == 0 ? 1 : length;
    }
    // "..." is added only where bytes are left over, e.g. "abc" with 2 characters gives "ab...".
    return at < text.size() ? shown + "..." : shown;
}

} // namespace rt
