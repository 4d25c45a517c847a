// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "numbertext.h"

#include <charconv>

namespace rt {

std::string fixedText(double value, int decimals)
{
    // to_chars never reads the locale, as printf's %f does.
    char text[352];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                   decimals < 0 ? 0 : decimals);
    return end.ec == std::errc() ? std::string(text, end.ptr) : std::string("?");
}

} // namespace rt
