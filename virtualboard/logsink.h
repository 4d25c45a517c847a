// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string>

// The board's log on standard output, which must never hold the board up: lines
// wait in a bounded buffer until the reader takes them, and a reader that does
// not keep up loses the newest lines (counted) instead of stalling the board.
class LogSink {
public:
    explicit LogSink(int fd, std::size_t limit = 4u << 20);

    void line(const std::string &text);
    // Writes what the reader takes now, without waiting.
    void flush();
    // At the end: waits up to timeoutMs for the reader, then gives up on the rest.
    void finish(int timeoutMs);
    uint64_t dropped() const { return m_dropped; }
    // Why the log stopped, where a write failed (ENOSPC, EFBIG, EPIPE), or 0
    // where the reader only was too slow.
    int error() const { return m_error; }

private:
    bool writeSome(int timeoutMs);

    int m_fd;
    std::size_t m_limit;
    std::string m_pending;
    uint64_t m_dropped = 0;
    bool m_broken = false;
    int m_error = 0;
};
