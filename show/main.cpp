// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// 7segment-show: a number, a stream of numbers or the time on the display board.
#include "options.h"
#include "showloop.h"
#include "systemenv.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const show::ParseResult parsed = show::parseOptions(args, ::isatty(STDIN_FILENO) == 1);
    switch (parsed.action) {
    case show::ParseResult::Action::Help:
        std::fputs(show::HelpText, stdout);
        return 0;
    case show::ParseResult::Action::Version:
        std::printf("7segment-show %s\n", SEVENSEG_VERSION);
        return 0;
    case show::ParseResult::Action::Usage:
        std::fprintf(stderr,
                     "7segment-show: %s\nTry '7segment-show --help' for more information.\n",
                     parsed.error.c_str());
        return 2;
    case show::ParseResult::Action::Run:
        break;
    }
    show::SystemEnvironment env(STDIN_FILENO);
    return show::run(parsed.options, env);
}
