// The driver's virtual backend against a real 7segment-board, across processes.
#include "scratchdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char **environ;

namespace {

class Process {
public:
    Process(std::vector<std::string> argv, std::vector<std::string> extraEnv, fs::path output)
        : m_output(std::move(output))
    {
        std::vector<std::string> env = std::move(extraEnv);
        for (char **e = environ; *e; ++e)
            if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
                std::string(*e).rfind("LPTDLL_BACKEND=", 0) != 0)
                env.emplace_back(*e);
        std::vector<char *> args, envp;
        for (auto &a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process()
    {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool started() const { return m_pid > 0; }
    void signal(int number) { ::kill(m_pid, number); }

    // The exit status, or -1 when it has not ended within the time given.
    int wait(std::chrono::milliseconds limit = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    std::string output() const
    {
        std::ifstream in(m_output);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path m_output;
    pid_t m_pid = -1;
    bool m_exited = false;
};

class AcrossProcesses : public ::testing::Test {
protected:
    std::vector<std::string> env() const
    {
        return {"XDG_RUNTIME_DIR=" + m_runtime.string(), "LPTDLL_BACKEND=virtual",
                "QT_QPA_PLATFORM=offscreen"};
    }
    fs::path socket() const { return m_runtime / "7segment" / "0x378.sock"; }

    std::unique_ptr<Process> startBoard(const char *log = "board.log")
    {
        auto board = std::make_unique<Process>(
            std::vector<std::string>{BOARD_PATH, "--headless", "--log"}, env(), m_runtime / log);
        for (int i = 0; i < 500 && !fs::exists(socket()); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(fs::exists(socket())) << board->output();
        return board;
    }

    std::unique_ptr<Process> client(const char *digits, const char *seconds)
    {
        return std::make_unique<Process>(
            std::vector<std::string>{CLIENT_PATH, digits, seconds, "1"}, env(),
            m_runtime / "client.log");
    }

    static long number(const std::string &text, const char *pattern)
    {
        std::smatch match;
        if (!std::regex_search(text, match, std::regex(pattern)))
            return -1;
        return std::stol(match[1]);
    }

    ScratchDir m_scratch{"vboard-test"};
    const fs::path &m_runtime = m_scratch.path();
};

TEST_F(AcrossProcesses, BoardShowsWhatTheDriverSends)
{
    auto board = startBoard();
    auto program = client("1234", "2.5");
    ASSERT_EQ(program->wait(), 0) << program->output();
    const long sent = number(program->output(), "sent (\\d+) writes");
    std::this_thread::sleep_for(1200ms); // one more status line after the last pass
    board->signal(SIGTERM);
    ASSERT_EQ(board->wait(), 0);

    const std::string log = board->output();
    EXPECT_NE(log.find("write register 3 = 0x80 at "), std::string::npos) << log;
    EXPECT_NE(log.find("write register 0 = 0x06 at "), std::string::npos);
    EXPECT_NE(log.find("write register 1 = 0x03 at "), std::string::npos);
    EXPECT_TRUE(std::regex_search(log, std::regex("shows \"1234\" configured, \\d+ passes/s")))
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    // Every write arrives or is counted; a board this busy loses none in practice.
    const long received = number(log, "received (\\d+) writes");
    const long lost = number(log, "lost (\\d+) writes\\n$");
    EXPECT_EQ(received + lost, sent);
    EXPECT_LE(lost, sent / 100);
    EXPECT_FALSE(fs::exists(socket())) << "the board removes its socket";
}

TEST_F(AcrossProcesses, SecondBoardOnThePortIsRefused)
{
    auto board = startBoard();
    Process second({BOARD_PATH, "--headless"}, env(), m_runtime / "second.log");
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.output().find("another 7segment-board is already listening"),
              std::string::npos)
        << second.output();
    EXPECT_TRUE(fs::exists(socket())) << "the first board keeps its socket";
    board->signal(SIGINT);
    EXPECT_EQ(board->wait(), 0);
}

TEST_F(AcrossProcesses, StalledBoardCountsWhatItMissed)
{
    auto board = startBoard();
    auto program = client("1234", "3");
    std::this_thread::sleep_for(500ms);
    board->signal(SIGSTOP);
    std::this_thread::sleep_for(1000ms);
    board->signal(SIGCONT);
    // The program never waits on the board: it runs its three seconds and ends.
    ASSERT_EQ(program->wait(10s), 0) << program->output();
    const long sent = number(program->output(), "sent (\\d+) writes");
    std::this_thread::sleep_for(1200ms);
    board->signal(SIGTERM);
    ASSERT_EQ(board->wait(), 0);

    const std::string log = board->output();
    const long received = number(log, "received (\\d+) writes");
    const long lost = number(log, "lost (\\d+) writes\\n$");
    RecordProperty("lost_writes", std::to_string(lost));
    std::printf("stall: sent %ld, received %ld, lost %ld\n", sent, received, lost);
    EXPECT_GT(lost, 0);
    EXPECT_EQ(received + lost, sent) << "every write is either received or counted";
    EXPECT_TRUE(
        std::regex_search(log, std::regex("shows \"....\" configured, \\d+ passes/s, [1-9]")))
        << "the status line reports the loss";
}

TEST_F(AcrossProcesses, BoardStartedLateMissesTheConfiguration)
{
    auto program = client("1234", "2.5");
    std::this_thread::sleep_for(300ms);
    auto board = startBoard();
    ASSERT_EQ(program->wait(), 0);
    board->signal(SIGTERM);
    ASSERT_EQ(board->wait(), 0);
    const std::string log = board->output();
    EXPECT_EQ(log.find("write register 3"), std::string::npos);
    EXPECT_NE(log.find("write register 0 = 0x06"), std::string::npos) << "it receives from then on";
    EXPECT_NE(log.find("shows \"    \" not configured"), std::string::npos) << log.substr(0, 500);
}

} // namespace
