// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "virtual.h"

#include "backend.h"

#include "portnames.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace lpt {

namespace {
// Counts the forks of this process, as seen by the child: the ring has one
// writer, so a child must not go on writing into its parent's.
std::atomic<unsigned> g_forks{0};
void childAfterFork()
{
    g_forks.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

unsigned VirtualPort::forks()
{
    static const bool registered = ::pthread_atfork(nullptr, nullptr, childAfterFork) == 0;
    (void)registered;
    return g_forks.load(std::memory_order_relaxed);
}

VirtualPort::VirtualPort(uint16_t base, std::string directory, Reporter &reporter, Options options)
    : m_base(base)
    , m_directory(std::move(directory))
    , m_reporter(reporter)
    , m_options(std::move(options))
    , m_forks(forks())
{}

bool VirtualPort::connect(int64_t nowNs)
{
    rt::UniqueFd fd = openSocket();
    if (!fd.valid())
        return false;
    m_fd = std::move(fd);
    m_lost = 0;
    m_welcomed = false;
    m_saidSilent = false;
    m_connectedNs = nowNs;
    // A board that appears after writes went nowhere missed them all: the
    // configuration goes into the connection first. That the board was
    // reached is said once it has taken the program in (its welcome).
    if (m_retry.succeed()) {
        reachedAnew();
        m_sayReached = true;
    }
    m_nextCheckNs = nowNs + CheckNs;
    return attachRing(nowNs);
}

rt::UniqueFd VirtualPort::openSocket()
{
    const std::string path = vwire::socketPath(m_directory, m_base);
    const auto noBoard = [&] {
        const std::string start = " (start " + boardCommand(m_base) + ")";
        if (m_options.mirrorOf.empty())
            m_reporter.report(m_base, Cause::NoBoard, "virtual board",
                              "no virtual board listening on " + path + start +
                                  "; writes go nowhere until one does");
        else
            m_reporter.report(m_base, Cause::NoBoard, "mirror",
                              "no virtual board listening on " + path + start + " to mirror " +
                                  m_options.mirrorOf + "; the port itself is written all the same");
        return rt::UniqueFd{};
    };
    struct stat info {};
    if (!m_directory.empty() && ::lstat(m_directory.c_str(), &info) != 0)
        return noBoard();
    if (std::string why; !vwire::directoryIsSafe(m_directory, why)) {
        m_reporter.report(m_base, Cause::Unsafe, where(), why + "; writes go nowhere");
        return {};
    }
    sockaddr_un address{};
    if (!vwire::fillSocketAddress(path, address)) {
        m_reporter.report(m_base, Cause::LongPath, where(),
                          "its socket " + path +
                              " is too long for a Unix socket; set a shorter XDG_RUNTIME_DIR; "
                              "writes go nowhere");
        return {};
    }
    rt::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        m_reporter.report(m_base, Cause::Socket, where(),
                          std::string("cannot make a socket: ") + std::strerror(errno) +
                              "; writes go nowhere");
        return {};
    }
    if (rt::retryOnEintr([&] {
            return ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address),
                             sizeof address);
        }) != 0) {
        if (errno != EAGAIN)
            return noBoard();
        // A board is there, but its queue of connections is full.
        m_reporter.report(m_base, Cause::Queue, where(),
                          "the virtual board on " + path +
                              " takes no new program now (its queue of connections is full: "
                              "it is stopped, or flooded); writes go nowhere until it does");
        return {};
    }
    return fd;
}

bool VirtualPort::attachRing(int64_t nowNs)
{
    // The ring goes to the board beside the first message; without one, every
    // write is a message of its own.
    if (!m_options.useRing)
        return true;
    std::string why;
    auto ring = vwire::RingWriter::create(vwire::RingCapacity, why);
    if (!ring) {
        m_reporter.report(m_base, Cause::NoRing, where(),
                          "no shared memory for the writes (" + why +
                              "); sending each write as a message, which a busy board may miss");
        return true;
    }
    const auto hello = vwire::encodeHello(vwire::RingCapacity);
    if (vwire::sendWithDescriptors(m_fd.get(), hello.data(), hello.size(), {ring->fd()}) !=
        static_cast<ssize_t>(hello.size())) {
        boardGone();
        disconnect(nowNs);
        return false;
    }
    m_ring = std::move(ring);
    if (!m_options.mirrorOf.empty()) {
        const auto mirror = vwire::encodeMirror(m_options.mirrorOf);
        (void)!::send(m_fd.get(), mirror.data(), mirror.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return true;
}

void VirtualPort::takeNotices(int64_t nowNs)
{
    uint8_t bytes[vwire::MessageSize];
    for (;;) {
        const ssize_t size = ::recv(m_fd.get(), bytes, sizeof bytes, MSG_DONTWAIT);
        if (size <= 0)
            break;
        if (vwire::decodeWelcome(bytes, std::size_t(size))) {
            m_welcomed = true;
            if (std::exchange(m_sayReached, false))
                m_reporter.reached(m_base, Side::Board, where(),
                                   "reached " + vwire::socketPath(m_directory, m_base) +
                                       "; from now on the writes go to the board");
        } else if (const auto serving = vwire::decodeFull(bytes, std::size_t(size))) {
            if (!m_welcomed)
                sayFull(*serving);
            else // what the program knows: it was taken in, and is still connected
                m_reporter.report(m_base, Cause::Full, where(),
                                  "the virtual board on " + vwire::socketPath(m_directory, m_base) +
                                      " said it is full after it had taken this program in; "
                                      "the writes go on to it while it keeps the connection");
        }
    }
    if (!m_welcomed && !m_saidSilent && nowNs - m_connectedNs >= WelcomeNs) {
        m_saidSilent = true;
        m_reporter.report(m_base, Cause::Unanswered, where(),
                          "the virtual board on " + vwire::socketPath(m_directory, m_base) +
                              " took the connection but has not said it took this program in; "
                              "the writes are sent to it all the same");
        m_sayReached = true; // a welcome that comes after all is said
    }
}

void VirtualPort::sayFull(uint32_t serving)
{
    m_reporter.report(m_base, Cause::Full, where(),
                      "the virtual board on " + vwire::socketPath(m_directory, m_base) +
                          " serves " + std::to_string(serving) +
                          " programs already, the most it takes; close one of them; writes "
                          "go nowhere until then");
}

bool VirtualPort::boardGone()
{
    pollfd state{m_fd.get(), 0, 0};
    if (::poll(&state, 1, 0) <= 0 || !(state.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return false;
    // A board that serves all the programs it takes says so before it lets go.
    // A board that closed with our hello unread makes the first recv say
    // ECONNRESET; what it sent waits behind that.
    uint8_t bytes[vwire::MessageSize];
    ssize_t size = ::recv(m_fd.get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (size < 0 && errno == ECONNRESET)
        size = ::recv(m_fd.get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (const auto serving = size > 0 ? vwire::decodeFull(bytes, std::size_t(size)) : std::nullopt)
        sayFull(*serving);
    return true;
}

// The board went away; the next one starts with a count of its own.
void VirtualPort::disconnect(int64_t nowNs)
{
    m_ring.reset();
    m_fd.reset();
    m_retry.fail(nowNs);
}

void VirtualPort::tryAgain()
{
    if (m_fd.valid() || !m_retry.failing() || m_forks != forks())
        return;
    if (const int64_t now = m_options.clock(); m_retry.due(now) && !connect(now))
        m_retry.fail(now);
}

void VirtualPort::slowWrite(unsigned offset, uint8_t value, int64_t nowNs)
{
    if (m_forks != forks()) {
        // A child of the program: its parent's connection and ring stay the
        // parent's (this drops only the child's copies); it connects as a new
        // program, at once.
        m_forks = forks();
        m_ring.reset();
        m_fd.reset();
        m_retry.restart();
    }
    if (!m_fd.valid()) {
        if (m_retry.failing() && !writesRetry())
            return; // tried again when the caller asks
        if (!m_retry.due(nowNs) || !connect(nowNs)) {
            if (!m_retry.failing() || m_retry.due(nowNs))
                m_retry.fail(nowNs);
            return;
        }
    }
    if (m_ring) {
        m_nextCheckNs = nowNs + CheckNs;
        takeNotices(nowNs);
        if (boardGone()) {
            disconnect(nowNs);
            return;
        }
        m_ring->push(static_cast<uint16_t>(m_base + offset), value, nowNs);
        return;
    }
    if (nowNs >= m_nextCheckNs) {
        m_nextCheckNs = nowNs + CheckNs;
        takeNotices(nowNs);
    }
    const auto bytes =
        vwire::encode({static_cast<uint16_t>(m_base + offset), value, m_lost, nowNs});
    const ssize_t sent = rt::retryOnEintr([&] {
        return ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    });
    if (sent == static_cast<ssize_t>(bytes.size()))
        return;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
        ++m_lost;
        return;
    }
    boardGone();
    disconnect(nowNs);
}

namespace {

std::unique_ptr<Port> openVirtual(DriverContext &c, uint16_t base, PortTarget &&)
{
    return std::make_unique<VirtualPort>(base, c.virtualDirectory, c.reporter);
}

Finding describeVirtual(const PortView &view)
{
    const std::string socket = vwire::socketPath(view.virtualDirectory, view.base);
    std::string why;
    const bool reachable = vwire::probeListener(socket, why) == vwire::Listener::Answers;
    const std::string who = reachable ? vwire::listenerOf(view.processRoot, socket) : "";
    return {asNamed("virtual", view) +
                (reachable
                     ? ": a board listens on " + socket + (who.empty() ? "" : " (" + who + ")")
                     : ": no board listens on " + socket + " now (start " +
                           boardCommand(view.base) + ")"),
            reachable};
}

bool anyTarget(const PortTarget &)
{
    return true;
}

} // namespace

Backend virtualBackend()
{
    return {"virtual", openVirtual, describeVirtual, nullptr, anyTarget};
}

} // namespace lpt
