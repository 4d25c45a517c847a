// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// 7segment-board's command line, read before any display is looked for.

#include "boardmodel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vboard {

struct BoardOptions {
    enum class Action { Run, Help, Version, Usage } action = Action::Run;
    std::string error; // with Usage: what is wrong, in one line
    uint16_t base = 0x378;
    bool headless = false;
    bool log = false;
    std::string screenshot; // empty: none
    std::string trace;      // empty: none
    uint64_t traceLimit = 0;
    bool whileUsed = false; // end when the programs it serves have gone
    D2Reading d2 = D2Reading::Select;
};

// args without the program name.
BoardOptions parseBoardOptions(const std::vector<std::string> &args);

// A size such as 256M, 1G, 64KiB or 1000000 (--trace-limit); nothing for
// anything else.
std::optional<uint64_t> parseSize(const std::string &text);

extern const char *const BoardHelpText;

} // namespace vboard
