// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "boardserver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vboard {

namespace {

// How long the listening socket stays out of the poll set after accept fails for a reason other
// than would-block or interruption; while that pause lasts, it also caps the poll timeout.
constexpr int AcceptPauseMs = 100;

// What the file at `path` is where it is no socket ("a FIFO"), else nothing.
std::string fileKind(const std::string &path)
{
    // lstat does not follow the path, so a symbolic link is reported as a link. A failed lstat, or
    // a socket, gives the empty string, and the caller then unlinks and binds again.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISSOCK(info.st_mode))
        return {};
    if (S_ISFIFO(info.st_mode))
        return "a FIFO";
    if (S_ISREG(info.st_mode))
        return "a regular file";
    if (S_ISDIR(info.st_mode))
        return "a directory";
    if (S_ISLNK(info.st_mode))
        return "a symbolic link";
    // Block and character devices both end up here, since every other kind is tested above.
    return "a device file";
}

uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    // Clamps instead of wrapping: with a = UINT64_MAX - 1 and b = 5, a exceeds UINT64_MAX - 5, so
    // the result is UINT64_MAX rather than 3.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

} // namespace

// Both m_startNs and m_lastNs start at the construction time on the monotonic clock.
BoardServer::BoardServer(uint16_t base, std::string directory)
    : m_base(base)
    , m_directory(std::move(directory))
    , m_path(vwire::socketPath(m_directory, base))
    , m_startNs(vwire::monotonicNs())
    , m_lastNs(m_startNs)
{}

BoardServer::~BoardServer()
{
    // Stopping first joins the thread and drops every connection, so nothing polls the listening
    // socket while it closes.
    stop();
    // The path is unlinked only when this object bound it: a listen() that failed leaves whatever
    // file is there alone.
    if (m_listenFd.valid()) {
        m_listenFd.reset();
        ::unlink(m_path.c_str());
    }
}

bool BoardServer::listen(std::string &why)
{
    if (!vwire::makeSocketDirectory(m_directory, why))
        return false;
    sockaddr_un address{};
    if (!vwire::fillSocketAddress(m_path, address)) {
        why = m_path + ": path too long for a socket";
        return false;
    }
    rt::UniqueFd socket(vwire::seqpacketSocket());
    const int fd = socket.get();
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // The bind is a lambda so the same call can be retried once the stale socket file is removed.
    const auto bindIt = [&] {
        return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    };
    int bound = bindIt();
    if (bound != 0 && errno == EADDRINUSE) {
        // A socket file is there: either a board answers on it, or it is left over.
        switch (vwire::probeListener(m_path, why)) {
        case vwire::Listener::Answers:
            why = "another 7segment-board is already listening on " + m_path;
            return false;
        case vwire::Listener::Unknown:
            why = m_path + ": " + why;
            return false;
        case vwire::Listener::Stale:
            // Only a socket that nothing answers is a board's leftover; any
            // other file there is someone's, and stays.
            if (const std::string kind = fileKind(m_path); !kind.empty()) {
                why = m_path + " is " + kind +
                      ", not a board's socket; leaving it there: move "
                      "it away, and start the board again";
                return false;
            }
            ::unlink(m_path.c_str());
            // If this second bind fails, errno from it reaches the report below.
            bound = bindIt();
            break;
        }
    }
    // Every program the board serves may connect at once.
    if (bound != 0 || ::listen(fd, SOMAXCONN) != 0) {
        why = m_path + ": " + std::strerror(errno);
        return false;
    }
    // Only a fully bound and listening socket is kept; on every earlier return the UniqueFd closes
    // it.
    m_listenFd = std::move(socket);
    return true;
}

void BoardServer::start()
{
    int pipeFds[2];
    // Does nothing when already running, not listening, or when the wake pipe cannot be made. The
    // write end is non-blocking, so stop() never waits on it.
    if (m_thread.joinable() || !m_listenFd.valid() || ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_wakeRead.reset(pipeFds[0]);
    m_wakeWrite.reset(pipeFds[1]);
    m_thread = std::thread([this] { run(); });
}

void BoardServer::stop()
{
    if (!m_thread.joinable())
        return;
    const char byte = 0;
    (void)!::write(m_wakeWrite.get(), &byte, 1);
    m_thread.join();
    m_wakeRead.reset();
    m_wakeWrite.reset();
    // Descriptors are copied out first, because drop() takes the mutex itself and erases from the
    // map.
    std::vector<int> open;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[fd, connection] : m_connections)
            open.push_back(fd);
    }
    for (int fd : open)
        drop(fd);
}

void BoardServer::run()
{
    int64_t acceptAgainNs = 0;
    for (;;) {
        std::vector<pollfd> fds{{m_wakeRead.get(), POLLIN, 0}};
        const int64_t now = vwire::monotonicNs();
        // Out of descriptors, accept fails with the connection still queued:
        // the socket is left alone for a while instead of spinning on it.
        fds.push_back({now >= acceptAgainNs ? m_listenFd.get() : -1, POLLIN, 0});
        bool anyRing = false;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &[fd, connection] : m_connections) {
                fds.push_back({fd, POLLIN, 0});
                anyRing = anyRing || connection.ring;
            }
        }
        // With a ring attached, the loop wakes every DrainMs to drain it even when no message
        // arrives. Otherwise it waits indefinitely, unless the accept pause needs a wakeup to
        // resume.
        int timeout = anyRing ? DrainMs : -1;
        if (now < acceptAgainNs)
            timeout = timeout < 0 ? AcceptPauseMs : std::min(timeout, AcceptPauseMs);
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return;
        // Any event on the wake pipe ends the loop; connections are dropped later by stop().
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            const int client =
                ::accept4(m_listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                admit(client, vwire::monotonicNs());
                if (m_admitted && m_admitted())
                    return;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                acceptAgainNs = vwire::monotonicNs() + AcceptPauseMs * 1'000'000LL;
            }
        }
        // Entries from index 2 on are the connections. Each is looked up again under the lock,
        // since admit() may have dropped it after the poll set was built.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            std::unique_lock lock(m_mutex);
            auto it = m_connections.find(fd);
            if (it == m_connections.end())
                continue;
            Connection &connection = it->second;
            bool ended = false;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
                ended = !receive(fd, connection);
            // Every connection is drained on every wakeup, whether it had input or not.
            drain(fd, connection);
            // Unlocked before drop(), which locks the same non-recursive mutex.
            lock.unlock();
            if (ended)
                drop(fd);
        }
    }
}

void BoardServer::admit(int client, int64_t nowNs)
{
    int idlest = -1;
    {
        std::lock_guard lock(m_mutex);
        // Only connections active at or before now minus the idle limit qualify, and the one
        // active earliest wins. With a 120 s limit at 500 s, connections active at 300 s and 350 s
        // both qualify, and the one at 300 s is let go.
        int64_t oldest = nowNs - m_idleNs.load();
        if (m_connections.size() >= MaxConnections)
            for (const auto &[fd, connection] : m_connections)
                if (connection.activeNs <= oldest) {
                    oldest = connection.activeNs;
                    idlest = fd;
                }
    }
    if (idlest >= 0) {
        // Dropped outside the lock, because drop() locks it.
        drop(idlest);
        std::lock_guard lock(m_mutex);
        ++m_letGo;
    }
    std::lock_guard lock(m_mutex);
    // Checked again under the lock: the board is still full when no connection was idle long
    // enough.
    if (m_connections.size() >= MaxConnections) {
        ++m_turnedAway; // counted before the program can see it
        const auto full = vwire::encodeFull(MaxConnections);
        (void)!::send(client, full.data(), full.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(client);
        return;
    }
    Connection connection;
    // Both times start at connection, so idleness and the lost-count limit run from here.
    connection.lostAtNs = nowNs;
    connection.activeNs = nowNs;
    m_connections[client] = std::move(connection);
    // Only now is the program in: it says it reached the board when this comes.
    const auto welcome = vwire::encodeWelcome(static_cast<uint32_t>(m_connections.size()));
    (void)!::send(client, welcome.data(), welcome.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void BoardServer::drop(int fd)
{
    std::lock_guard lock(m_mutex);
    auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    // What the program sent and the board has not read yet (its ring among
    // it, when it had only just connected), then what waits in the ring.
    receive(fd, it->second);
    drain(fd, it->second);
    // Folding the connection's counts into the closed totals keeps the snapshot's totals from
    // falling when a program leaves.
    m_lostByClosed = saturatingAdd(m_lostByClosed, it->second.lost);
    m_malformedByClosed +=
        it->second.malformed + (it->second.ring ? it->second.ring->malformed() : 0);
    m_connections.erase(it);
    ::close(fd);
}

std::size_t BoardServer::connectionCount()
{
    std::lock_guard lock(m_mutex);
    return m_connections.size();
}

BoardServer::Snapshot BoardServer::snapshot(int64_t nowNs)
{
    // One lock covers the whole picture, so the model and the counters match.
    std::lock_guard lock(m_mutex);
    Snapshot s;
    s.brightness = m_model.levels(nowNs);
    s.seen = m_model.seen(nowNs);
    s.shown = m_model.shown(nowNs);
    s.configured = m_model.configured();
    s.passesPerSecond = m_model.passRate(nowNs);
    s.litFraction = BoardModel::litFraction(s.brightness);
    for (const auto &[tenth, count] : m_receivedIn)
        if (tenth > nowNs / 100'000'000 - 10 && tenth <= nowNs / 100'000'000)
            s.writesPerSecond += count;
    s.received = m_received;
    s.lost = m_lostByClosed;
    s.malformed = m_malformedByClosed;
    s.connections = m_connections.size();
    for (const auto &[fd, connection] : m_connections) {
        s.lost = saturatingAdd(s.lost, connection.lost);
        s.malformed += connection.malformed + (connection.ring ? connection.ring->malformed() : 0);
    }
    for (const auto &[fd, connection] : m_connections)
        if (!connection.mirrorOf.empty())
            s.mirrorOf = connection.mirrorOf;
    // Writes from two programs interleave into one display: while more than one
    // has written in the last second, the reading is no number of either.
    std::size_t writing = 0;
    for (const auto &[fd, connection] : m_connections)
        writing += connection.lastWriteNs > nowNs - MixedNs;
    s.mixed = writing > 1;
    return s;
}

uint64_t BoardServer::droppedWrites()
{
    std::lock_guard lock(m_mutex);
    return m_keptDropped;
}

uint64_t BoardServer::takeTurnedAway()
{
    std::lock_guard lock(m_mutex);
    // Returns the count and resets it to zero in one locked step.
    return std::exchange(m_turnedAway, 0);
}

uint64_t BoardServer::takeLetGo()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_letGo, 0);
}

std::vector<RegisterWrite> BoardServer::takeWrites()
{
    std::lock_guard lock(m_mutex);
    // Hands over the kept writes and leaves an empty vector for the next ones.
    return std::exchange(m_kept, {});
}

} // namespace vboard
