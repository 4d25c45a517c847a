// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "systemenv.h"

#include "clock.h"
#include "signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace show {

namespace {
volatile std::sig_atomic_t g_stop = 0;

void requestStop(int)
{
    g_stop = 1;
}
} // namespace

SystemEnvironment::SystemEnvironment(int inputFd)
    : m_inputFd(inputFd)
{
    g_stop = 0;
    // No SA_RESTART: a signal cuts the wait between passes short. A wait inside
    // a pass runs on to its deadline, so the pass still ends whole.
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : rt::EndingSignals)
        ::sigaction(signal, &action, nullptr);
    rt::ignoreWriteSignals();
}

// The handlers stay to the end of the process: put back, a signal that arrives
// after the last pass but before exit would end the program with 128 + its
// number instead of 0.
SystemEnvironment::~SystemEnvironment() = default;

bool SystemEnvironment::stopRequested()
{
    return g_stop != 0;
}

int64_t SystemEnvironment::monotonicNs()
{
    return rt::monotonicNs();
}

std::tm SystemEnvironment::localTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

Environment::Input SystemEnvironment::readInput(std::string &into)
{
    pollfd ready{m_inputFd, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & (POLLIN | POLLHUP | POLLERR)))
        return Input::Nothing;
    char buffer[65536];
    const ssize_t size = ::read(m_inputFd, buffer, sizeof buffer);
    if (size > 0) {
        into.append(buffer, static_cast<std::size_t>(size));
        return Input::Data;
    }
    if (size < 0 && (errno == EINTR || errno == EAGAIN))
        return Input::Nothing;
    if (size < 0)
        error(std::string("7segment-show: reading standard input: ") + std::strerror(errno));
    return Input::End;
}

void SystemEnvironment::idleUntil(int64_t untilNs)
{
    timespec deadline{static_cast<time_t>(untilNs / 1'000'000'000),
                      static_cast<long>(untilNs % 1'000'000'000)};
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}

void SystemEnvironment::say(const std::string &line)
{
    // At once, so that a person at the board sees each step as it is lit.
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void SystemEnvironment::error(const std::string &line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace show
