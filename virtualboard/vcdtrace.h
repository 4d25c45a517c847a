// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The board's lines written to a Value Change Dump file (the text is
// VcdFormat's), for GTKWave, PulseView and sigrok. The receiving thread only
// appends each write to a buffer; a thread of the trace's own turns them into
// text and writes them out, so that writing never slows reception; the file
// is closed whole at its size limit, and a write that fails is said once.

#include "vcdformat.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vboard {

class VcdTrace {
public:
    // startNs: the board's start, time 0 of the trace. limitBytes: where the
    // trace is closed, whole, with one line saying so.
    VcdTrace(std::string path, std::string portComment, int64_t startNs, uint64_t limitBytes);
    ~VcdTrace();
    VcdTrace(const VcdTrace &) = delete;
    VcdTrace &operator=(const VcdTrace &) = delete;

    // Opens the file and writes the header; false, with the reason, when it
    // cannot. Never follows a symbolic link, and never waits for a FIFO's reader.
    bool open(std::string &why);
    // The same in two steps: claim opens the file and changes nothing in it;
    // start empties it, writes the header and begins. A trace claimed and
    // closed without a start leaves the file as it was (and none it made).
    bool claim(std::string &why);
    void start();
    // What the user should know of a trace that did open (no regular file; a
    // limit that holds the header alone), or nothing.
    const std::string &notice() const { return m_notice; }
    // A write to offset 0 (data) or 2 (control), at a time already held to the board's clock.
    void record(unsigned offset, uint8_t value, int64_t timeNs);
    // Writes what is left and the last time, and closes the file.
    void close();

    static constexpr uint64_t DefaultLimit = 256ull << 20;

private:
    struct Change {
        int64_t timeNs;
        uint8_t offset;
        uint8_t value;
    };

    void run();
    void write(const std::vector<Change> &changes);
    void put(const std::string &text);
    // A write refused: said once, the file cut back to its whole changes, the trace stopped.
    void fail(int error);

    std::string m_path;
    std::string m_comment;
    int64_t m_startNs;
    uint64_t m_limit;
    std::FILE *m_file = nullptr;
    bool m_created = false; // the file was made by this trace
    bool m_started = false;
    std::string m_notice;
    uint64_t m_written = 0;
    bool m_full = false;
    bool m_failed = false;

    // What the receiving thread hands over.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Change> m_pending;
    bool m_stopping = false;
    std::thread m_thread;

    // The writer's own.
    VcdFormat m_format;
};

} // namespace vboard
