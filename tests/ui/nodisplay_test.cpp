// Both window programs without any display: one line of their own, exit 1.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

TEST(NoDisplay, OneLineAndExitStatusOne)
{
    const std::pair<const char *, const char *> programs[] = {
        {SEGMENT_PATH, "7segment: no display to open a window on (neither DISPLAY nor "
                       "WAYLAND_DISPLAY is set); run it on a desktop, or under xvfb-run\n"},
        {BOARD_PATH, "7segment-board: no display to open a window on (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set); run it with --headless to do without a window\n"},
    };
    for (const auto &[path, line] : programs) {
        const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u "
                                                "QT_QPA_PLATFORM LPTDLL_BACKEND=none ") +
                                    path + " 2>&1";
        FILE *pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe))
            output += buffer.data();
        const int status = ::pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << path << " ended by a signal: " << output;
        EXPECT_EQ(WEXITSTATUS(status), 1) << path;
        EXPECT_EQ(output, line);
    }
}

// The board reads its command line before it looks for a display.
TEST(NoDisplay, BoardAnswersItsCommandLineWithoutOne)
{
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
        const std::string command =
            std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") + BOARD_PATH +
            " " + c.args + " 2>&1";
        FILE *pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe))
            output += buffer.data();
        const int status = ::pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << c.args;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
        EXPECT_EQ(output.rfind(c.starts, 0), 0u) << output;
    }
}

} // namespace
