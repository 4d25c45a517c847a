// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "logsink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace {
// A pipe that polls writable takes this much in one write without blocking.
constexpr std::size_t Chunk = PIPE_BUF;
} // namespace

LogSink::LogSink(int fd, std::size_t limit)
    : m_fd(fd)
    , m_limit(limit)
{}

// A line that would take the buffer past m_limit, counting its newline, is dropped whole and
// counted, as is every line once the output has failed; lines already waiting stay.
void LogSink::line(const std::string &text)
{
    if (m_broken || m_pending.size() + text.size() + 1 > m_limit) {
        ++m_dropped;
        return;
    }
    m_pending += text;
    m_pending += '\n';
    // Small lines gather until a pipe-sized chunk waits, so most writes carry PIPE_BUF bytes.
    if (m_pending.size() >= Chunk)
        flush();
}

bool LogSink::writeSome(int timeoutMs)
{
    pollfd ready{m_fd, POLLOUT, 0};
    const int polled = ::poll(&ready, 1, timeoutMs);
    if (polled <= 0)
        return false;
    // A hang-up reads as EPIPE and any other poll error as EIO; either stops the log for good.
    if (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        m_broken = true;
        m_error = ready.revents & POLLHUP ? EPIPE : EIO;
        return false;
    }
    const ssize_t written = ::write(m_fd, m_pending.data(), std::min(m_pending.size(), Chunk));
    // EINTR and EAGAIN leave the bytes for a later try; any other error stops the log.
    if (written < 0) {
        if (errno != EINTR && errno != EAGAIN) {
            m_broken = true;
            m_error = errno;
        }
        return false;
    }
    m_pending.erase(0, static_cast<std::size_t>(written));
    return true;
}

void LogSink::flush()
{
    while (!m_pending.empty() && !m_broken && writeSome(0)) {
    }
}

void LogSink::finish(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_pending.empty() && !m_broken) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        writeSome(static_cast<int>(left));
    }
    // Each pending line ends in a newline, so counting them tells how many lines the deadline cut
    // off.
    m_dropped += static_cast<uint64_t>(std::count(m_pending.begin(), m_pending.end(), '\n'));
    m_pending.clear();
}
