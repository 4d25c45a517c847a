// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "vcdtrace.h"

#include "clock.h"
#include "numbertext.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

namespace vboard {

namespace {
// Room kept under the limit for the closing time stamp.
// Room kept for the end: the last stamp, or every wire unknown and a stamp.
constexpr uint64_t EndReserve = 160;
} // namespace

VcdTrace::VcdTrace(std::string path, std::string portComment, int64_t startNs, uint64_t limitBytes)
    : m_path(std::move(path))
    , m_comment(std::move(portComment))
    , m_startNs(startNs)
    , m_limit(limitBytes)
    , m_format(startNs)
{}

VcdTrace::~VcdTrace()
{
    close();
}

bool VcdTrace::open(std::string &why)
{
    if (!claim(why))
        return false;
    start();
    return true;
}

bool VcdTrace::claim(std::string &why)
{
    // Never through a symbolic link, and never waiting: a FIFO with no reader
    // would hold the board before it listens, deaf to its stop signals. A file
    // that is there keeps what it holds until the trace starts.
    constexpr int Flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(m_path.c_str(), Flags | O_CREAT | O_EXCL, 0666);
    m_created = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = ::open(m_path.c_str(), Flags);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        if (error == ENXIO)
            why = m_path + ": a FIFO that nothing reads; start its reader first";
        else if (error == ELOOP && ::lstat(m_path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            why = m_path + ": a symbolic link, which a trace does not follow; name its target";
        else
            why = m_path + ": " + std::strerror(error);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
        m_notice = m_path + " is no regular file (" +
                   (S_ISFIFO(info.st_mode) ? "a FIFO" : "a device") +
                   "): the trace goes to it, and cannot be cut back to a whole change if a "
                   "write fails";
        // A reader is there; the writer thread may wait for it as it reads.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    m_file = ::fdopen(fd, "w");
    if (!m_file) {
        why = m_path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Every put is whole changes and goes out at once, so that a write that
    // fails is known at that put, and the file can be cut back to the last
    // whole one.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    return true;
}

void VcdTrace::start()
{
    if (!m_file || m_thread.joinable())
        return;
    struct stat info {};
    if (::fstat(::fileno(m_file), &info) == 0 && S_ISREG(info.st_mode))
        (void)!::ftruncate(::fileno(m_file), 0);
    m_started = true;
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", std::localtime(&now));
    const std::string header = VcdFormat::header(date, m_comment);
    // The header always goes in whole: a reader needs it to read anything.
    if (header.size() + EndReserve > m_limit)
        m_notice += std::string(m_notice.empty() ? "" : "; ") + "the limit of " +
                    std::to_string(m_limit) + " bytes holds no more than the header (" +
                    std::to_string(header.size()) + " bytes), which is always written whole";
    put(header);
    m_thread = std::thread([this] { run(); });
}

void VcdTrace::record(unsigned offset, uint8_t value, int64_t timeNs)
{
    std::lock_guard lock(m_mutex);
    if (!m_stopping)
        m_pending.push_back({timeNs, static_cast<uint8_t>(offset), value});
}

void VcdTrace::run()
{
    std::vector<Change> batch;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(50),
                            [&] { return m_stopping || m_pending.size() > 65536; });
            batch.swap(m_pending);
            if (batch.empty() && m_stopping)
                return;
        }
        write(batch);
        batch.clear();
    }
}

void VcdTrace::put(const std::string &text)
{
    if (!m_file || m_failed || text.empty())
        return;
    if (std::fwrite(text.data(), 1, text.size(), m_file) == text.size()) {
        m_written += text.size();
        return;
    }
    fail(errno);
}

void VcdTrace::fail(int error)
{
    m_failed = true;
    m_full = true; // nothing more is formatted
    // A write cut short leaves half a line: the file ends at the last whole put.
    if (m_file) {
        std::fflush(m_file);
        (void)!::ftruncate(::fileno(m_file), static_cast<off_t>(m_written));
    }
    std::fprintf(stderr,
                 "7segment-board: cannot write the trace %s: %s; the trace stops there, with "
                 "the %llu bytes written before, up to the last whole change\n",
                 m_path.c_str(), std::strerror(error), static_cast<unsigned long long>(m_written));
}

void VcdTrace::write(const std::vector<Change> &changes)
{
    std::string text;
    for (const Change &c : changes) {
        if (m_full)
            return;
        const std::string &added = m_format.next(c.offset, c.value, c.timeNs);
        if (added.empty())
            continue;
        if (m_written + text.size() + added.size() + EndReserve > m_limit) {
            // This change no longer fits: the trace ends before it.
            put(text);
            if (!m_format.started())
                put(VcdFormat::unknownAt(0));
            put(VcdFormat::stamp(m_format.lastNs() + 1000));
            m_full = true;
            std::fprintf(stderr,
                         "7segment-board: trace %s reached its limit of %llu bytes at %s s; "
                         "it is closed there\n",
                         m_path.c_str(), static_cast<unsigned long long>(m_limit),
                         rt::fixedText(double(m_format.lastNs()) / 1e9, 6).c_str());
            return;
        }
        text += added;
        m_format.take();
        if (text.size() >= 65536) {
            put(text);
            text.clear();
        }
    }
    put(text);
}

void VcdTrace::close()
{
    if (!m_file)
        return;
    if (!m_started) {
        // Never started (the board did not listen): the file is as it was.
        std::fclose(m_file);
        m_file = nullptr;
        if (m_created)
            ::unlink(m_path.c_str());
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // The end: when the board stopped, and at least a microsecond after the
    // last change, so that a reader sampling the trace sees that change.
    if (!m_full) {
        if (!m_format.started())
            put(VcdFormat::unknownAt(0));
        put(VcdFormat::stamp(std::max(m_format.lastNs() + 1000, rt::monotonicNs() - m_startNs)));
    }
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (closed != 0 && !m_failed)
        fail(errno);
}

} // namespace vboard
