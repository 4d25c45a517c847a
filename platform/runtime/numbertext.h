// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <string>

namespace rt {

// `value` with `decimals` digits after a point, rounded, whatever the locale
// says: what programs and people read back is written one way.
std::string fixedText(double value, int decimals);

} // namespace rt
