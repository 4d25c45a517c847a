// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "process.h"

#include "clock.h"
#include "virtualwire.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts our programs as children through posix_spawn, in two ways. Process sends standard output
// and error into one file and leaves out the variables that choose a board. runToEnd reads
// standard output through a pipe until every writer has closed it, then reaps the child. Both
// build the child's environment with environment and its argument and environment arrays with
// spawn, and both report a killed child as 128 plus the signal. startBoard builds on Process: it
// puts XDG_RUNTIME_DIR first and waits for the board's socket file to appear.
extern char **environ;

namespace fs = std::filesystem;

namespace {

// Matches only the whole name followed by '='. With name "XDG_RUNTIME_DIR", the entry
// "XDG_RUNTIME_DIRX=1" fails because the character at offset 15 is 'X'.
bool named(const char *entry, const char *name)
{
    const std::size_t length = std::strlen(name);
    return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

// `extra` first (getenv takes the first of a name), then ours.
std::vector<std::string> environment(std::vector<std::string> extra, bool isolated)
{
    // Only inherited entries are filtered, so a test can still set XDG_RUNTIME_DIR or
    // LPTDLL_BACKEND itself through `extra`.
    for (char **e = environ; *e; ++e)
        if (!isolated || (!named(*e, "XDG_RUNTIME_DIR") && !named(*e, "LPTDLL_BACKEND")))
            extra.emplace_back(*e);
    return extra;
}

pid_t spawn(std::vector<std::string> args, std::vector<std::string> env,
            const posix_spawn_file_actions_t &actions)
{
    std::vector<char *> argv, envp;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn uses argv[0] as a path and does not search PATH. It returns the error number
    // instead of setting errno.
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    if (failed != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(failed));
        return -1;
    }
    return pid;
}

int statusOf(int status)
{
    // A child killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

Process::Process(std::vector<std::string> argv, std::vector<std::string> extraEnv, fs::path output,
                 const fs::path &input)
    : m_output(std::move(output))
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty input path means the child runs with descriptor 0 closed rather than reading from a
    // file.
    if (input.empty())
        posix_spawn_file_actions_addclose(&actions, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The duplicate is made after descriptor 1 is opened, so error and output share one file
    // offset and interleave in one file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // When spawn fails, m_pid stays -1 and started() reports false.
    m_pid = spawn(std::move(argv), environment(std::move(extraEnv), true), actions);
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process()
{
    // Skips a child that wait has already reaped, because its pid may by then belong to another
    // process.
    if (m_pid > 0 && !m_exited) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void Process::signal(int number)
{
    if (m_pid > 0 && !m_exited)
        ::kill(m_pid, number);
}

int Process::wait(std::chrono::milliseconds limit)
{
    if (m_pid <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    // Polls every 10 ms. A zero limit never enters the loop and returns -1.
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exited = true;
            return statusOf(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::string Process::output() const
{
    // Reads the file as it stands now; a running child may still be adding to it.
    std::ifstream in(m_output);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Finished runToEnd(std::vector<std::string> argv, std::vector<std::string> extraEnv,
                  int64_t *spawnedNs)
{
    Finished result;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (spawnedNs)
        *spawnedNs = rt::monotonicNs();
    const pid_t pid = spawn(std::move(argv), environment(std::move(extraEnv), false), actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (pid > 0) {
        char buffer[4096];
        ssize_t n;
        // Continues after EINTR and stops at end of file or on any other error.
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                result.output.append(buffer, std::size_t(n));
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid) // this child, never any other
            result.status = statusOf(status);
    }
    ::close(out[0]);
    return result;
}

Finished runShell(const std::string &command)
{
    // The shell itself folds standard error into the pipe, since runToEnd captures only standard
    // output.
    return runToEnd({"/bin/sh", "-c", command + " 2>&1"});
}

bool waitForPath(const fs::path &path, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

fs::path boardSocket(const fs::path &runtime, uint16_t port)
{
    return vwire::socketPath((runtime / "7segment").string(), port);
}

StartedBoard startBoard(std::vector<std::string> argv, std::vector<std::string> extraEnv,
                        const fs::path &runtime, const fs::path &output, uint16_t port)
{
    // Placed first so that it wins over any XDG_RUNTIME_DIR in extraEnv, because getenv takes the
    // first entry with a name.
    extraEnv.insert(extraEnv.begin(), "XDG_RUNTIME_DIR=" + runtime.string());
    StartedBoard board;
    board.process = std::make_unique<Process>(std::move(argv), std::move(extraEnv), output);
    // Waits for the socket only when spawn succeeded, for waitForPath's default of five seconds.
    board.listening = board.process->started() && waitForPath(boardSocket(runtime, port));
    return board;
}
