// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// Both window programs without any display: one line of their own, exit 1.
#include "process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each window program runs with every display variable removed, and its whole output must equal
// exactly one line, so any second line or extra warning fails the comparison.
TEST(NoDisplay, OneLineAndExitStatusOne)
{
    const std::pair<const char *, const char *> programs[] = {
        {SEGMENT_PATH, "7segment: no display to open a window on (neither DISPLAY nor "
                       "WAYLAND_DISPLAY is set); run it on a desktop, or under xvfb-run\n"},
        {BOARD_PATH, "7segment-board: no display to open a window on (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set); run it with --headless to do without a window\n"},
    };
    for (const auto &[path, line] : programs) {
        // DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset so that no display or platform
        // plugin comes from the environment; LPTDLL_BACKEND=none is set for this run only.
        const auto [output, status] = runShell(
            std::string(
                "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LPTDLL_BACKEND=none ") +
            path);
        EXPECT_EQ(status, 1) << path << ": " << output;
        EXPECT_EQ(output, line);
    }
}

// The board reads its command line before it looks for a display.
TEST(NoDisplay, BoardAnswersItsCommandLineWithoutOne)
{
    // Each case pairs the arguments with the exit status expected and a prefix that the output
    // must begin with.
    const struct {
        const char *args;
        int status;
        const char *starts;
    } cases[] = {
        {"--version", 0, "7segment-board 1."},
        {"--help", 0, "Usage: 7segment-board [OPTION]..."},
        {"--bogus", 2, "7segment-board: unknown option '--bogus'\nTry '7segment-board --help'"},
    };
    for (const auto &c : cases) {
        const auto [output, status] =
            runShell(std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
                     BOARD_PATH + " " + c.args);
        EXPECT_EQ(status, c.status) << c.args;
        // rfind with position 0 only tries a match starting at index 0, so it returns 0 exactly
        // when the output begins with the prefix, and npos otherwise.
        EXPECT_EQ(output.rfind(c.starts, 0), 0u) << output;
    }
}

} // namespace
