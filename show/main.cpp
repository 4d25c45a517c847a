// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// 7segment-show: a number, a stream of numbers or the time on the display board.
#include "options.h"
#include "programio.h"
#include "showloop.h"
#include "systemenv.h"

#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *const program = "7segment-show";
    const std::vector<std::string> args(argv + 1, argv + argc);
    const show::ParseResult parsed = show::parseOptions(args, ::isatty(STDIN_FILENO) == 1);
    switch (parsed.action) {
    case show::ParseResult::Action::Help:
        return rt::printAndClose(program, show::HelpText);
    case show::ParseResult::Action::Version:
        return rt::printAndClose(program, std::string(program) + " " + SEVENSEG_VERSION + "\n");
    case show::ParseResult::Action::Usage:
        return rt::usageError(program, parsed.error);
    case show::ParseResult::Action::Run:
        break;
    }
    show::SystemEnvironment env(STDIN_FILENO);
    return rt::closeStandardOutput(program, show::run(parsed.options, env));
}
