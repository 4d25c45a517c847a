// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <string_view>

// Decimal text to integer: leading blanks are skipped, then decimal digits must
// run to the end of the text. Anything else raises EConvertError
// ("'<text>' is not a valid integer value"), as does a value beyond int.
int StrToInt(std::string_view text);
