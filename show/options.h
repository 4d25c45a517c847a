// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// 7segment-show's command line.

#include "value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace show {

struct Options {
    enum class Source { Number, Lines, Clock, WiringTest };
    Source source = Source::Number;
    int value = 0;
    ClockFace face = ClockFace::HoursMinutes;
    bool zeroPad = false;
    bool exitAtEof = false;
    uint16_t base = 888;
    uint8_t delay = 1;
    std::optional<double> forSeconds;
    double stepSeconds = 0.5; // each step of the wiring test
};

struct ParseResult {
    enum class Action { Run, Help, Version, Usage } action = Action::Run;
    Options options;
    std::string error; // with Usage: what is wrong, in one line
};

// args without the program name. stdinIsTerminal decides what no NUMBER means:
// read lines when something is piped in, a usage error at a terminal.
ParseResult parseOptions(const std::vector<std::string> &args, bool stdinIsTerminal);

extern const char *const HelpText;

} // namespace show
