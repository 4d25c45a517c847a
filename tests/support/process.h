#pragma once

// A child process for the cross-process tests: its own environment on top of
// ours (less the variables that choose a board), standard output and error
// into one file, standard input from a file (an empty path: closed).

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

class Process {
public:
    Process(std::vector<std::string> argv, std::vector<std::string> extraEnv,
            std::filesystem::path output, std::filesystem::path input = "/dev/null")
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
        if (input.empty())
            posix_spawn_file_actions_addclose(&actions, 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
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
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    std::filesystem::path m_output;
    pid_t m_pid = -1;
    bool m_exited = false;
};
