// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "strtoint.h"

#include "exceptions.h"

#include <limits>
#include <string>

int StrToInt(std::string_view text)
{
    const auto fail = [text] {
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    };
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i == text.size())
        fail();
    // A long long holds value * 10 + 9 for any value up to INT_MAX, so checking after each digit
    // stops before it can wrap: "2147483648" fails on its last digit, and a sign or trailing blank
    // fails as a non-digit.
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            fail();
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int>::max())
            fail();
    }
    return static_cast<int>(value);
}
