/*
 * VirtualPort answers reads from a shadow of the registers it was last written, and sends each
 * write to the board as one fixed-size, timestamped message over a non-blocking SOCK_SEQPACKET
 * Unix socket. write opens the connection lazily, through connect, and only once m_nextAttemptNs
 * has passed. connect moves that time one second ahead before it tries, so a failed attempt is not
 * repeated sooner. A send that the socket cannot take now is counted in m_lost, and that total
 * travels in every later message; any other send failure drops the connection and clears the
 * count.
 */
#include "virtual.h"

#include "virtualwire.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace lpt {

namespace {
// One second in nanoseconds: the least gap between two connection attempts.
constexpr int64_t RetryNs = 1'000'000'000;
}

VirtualPort::VirtualPort(uint16_t base, std::string directory, Reporter &reporter)
    : m_base(base)
    , m_directory(std::move(directory))
    , m_reporter(reporter)
{}

bool VirtualPort::connect(int64_t nowNs)
{
    // The next attempt is set before any check, so every failing path below waits a full second.
    m_nextAttemptNs = nowNs + RetryNs;
    const std::string path = vwire::socketPath(m_directory, m_base);
    const auto noBoard = [&] {
        m_reporter.report(m_base, "noboard",
                          "lptdll: parallel port " + hexAddress(m_base) +
                              ": no virtual board listening on " + path +
                              " (start 7segment-board); writes go nowhere until one does");
        return false;
    };
    struct stat info {};
    // A missing directory counts as no board listening, not as an unsafe one; lstat does not
    // follow a final symlink.
    if (::lstat(m_directory.c_str(), &info) != 0)
        return noBoard();
    if (std::string why; !vwire::directoryIsSafe(m_directory, why)) {
        m_reporter.report(m_base, "unsafe",
                          "lptdll: virtual board for " + hexAddress(m_base) + ": " + why +
                              "; writes go nowhere");
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the path's terminating zero as well, so a path that would fill it
    // exactly is refused.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return false;
    if (retryOnEintr([&] {
            return ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address),
                             sizeof address);
        }) != 0)
        return noBoard();
    m_fd = std::move(fd);
    return true;
}

void VirtualPort::write(unsigned offset, uint8_t value)
{
    m_shadow.write(offset, value);
    const int64_t now = vwire::monotonicNs();
    // connect runs only when no socket is open and the retry time has come; the shadow already
    // holds the value, so reads see it even when the write goes nowhere.
    if (!m_fd.valid() && (now < m_nextAttemptNs || !connect(now)))
        return;
    // The address sent is base plus offset (base 0x378, offset 2 gives 0x37A), and lost is the
    // running total, not the change since the last message.
    const auto bytes = vwire::encode({static_cast<uint16_t>(m_base + offset), value, m_lost, now});
    const ssize_t sent = retryOnEintr([&] {
        return ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    });
    if (sent == static_cast<ssize_t>(bytes.size()))
        return;
    // A full socket buffer loses only this write; the connection stays open.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
        ++m_lost;
        return;
    }
    // The board went away; a new one starts with a count of its own.
    m_fd.reset();
    m_lost = 0;
    m_nextAttemptNs = now + RetryNs;
}

} // namespace lpt
