// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// Child processes for the cross-process tests and the bench: one way to start
// a program of ours, feed it, wait for it and read what it said.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// A running child: its environment is `extraEnv` on top of ours, less the
// variables that choose a board (XDG_RUNTIME_DIR, LPTDLL_BACKEND), so that a
// test's board is the one it names; standard output and error go to one file;
// standard input comes from `input` (an empty path: closed).
class Process {
public:
    Process(std::vector<std::string> argv, std::vector<std::string> extraEnv,
            std::filesystem::path output, const std::filesystem::path &input = "/dev/null");
    ~Process(); // kills and reaps a child still running
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    void signal(int number);

    // The exit status (128 + the signal's number for a killed child), or -1
    // when it has not ended within the time given.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

    // What it wrote so far.
    std::string output() const;

private:
    std::filesystem::path m_output;
    pid_t m_pid = -1;
    bool m_exited = false;
};

struct Finished {
    std::string output; // standard output
    int status = -1;    // exit status, 128 + signal, or -1 when it could not start
};

// Runs a child to its end with our whole environment and `extraEnv` before it,
// standard error inherited; `spawnedNs` (when given) receives the monotonic
// time just before the start.
Finished runToEnd(std::vector<std::string> argv, std::vector<std::string> extraEnv = {},
                  int64_t *spawnedNs = nullptr);

// A shell command line run to its end, its standard error with its output.
Finished runShell(const std::string &command);

// Waits until `path` exists; false when it has not within the limit.
bool waitForPath(const std::filesystem::path &path,
                 std::chrono::milliseconds limit = std::chrono::seconds(5));

// Starts a 7segment-board (`argv`, the program first) under `runtime` as its
// XDG_RUNTIME_DIR, and returns once its socket for `port` is in place; a board
// that did not get there within five seconds is returned all the same, for
// the caller to read why (`listening` tells).
struct StartedBoard {
    std::unique_ptr<Process> process;
    bool listening = false;
};
StartedBoard startBoard(std::vector<std::string> argv, std::vector<std::string> extraEnv,
                        const std::filesystem::path &runtime, const std::filesystem::path &output,
                        uint16_t port = 0x378);
std::filesystem::path boardSocket(const std::filesystem::path &runtime, uint16_t port = 0x378);
