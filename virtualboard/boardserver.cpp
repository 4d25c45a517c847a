#include "boardserver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vboard {

namespace {

constexpr int ProbeMs = 200;
constexpr int AcceptPauseMs = 100;

int seqpacketSocket()
{
    return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

enum class Probe { Answered, Stale, Failed };

// Whether a board listens on the socket file. Never blocks for long: a board
// that is stopped still has its connections queued, and a full queue answers
// EAGAIN; only a socket nobody listens on refuses.
Probe probe(const sockaddr_un &address, std::string &why)
{
    const int fd = seqpacketSocket();
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return Probe::Failed;
    }
    Probe result = Probe::Answered;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) {
            result = Probe::Stale;
        } else if (errno == EINPROGRESS) {
            pollfd done{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            if (::poll(&done, 1, ProbeMs) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == ECONNREFUSED)
                result = Probe::Stale;
        } else if (errno != EAGAIN) {
            why = std::string("connect: ") + std::strerror(errno);
            result = Probe::Failed;
        }
    }
    ::close(fd);
    return result;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// An empty message and a hang-up both read as 0 bytes: only a peer that is
// still there can have sent the first.
bool peerGone(int fd)
{
    pollfd state{fd, POLLRDHUP, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

} // namespace

BoardServer::BoardServer(uint16_t base, std::string directory)
    : m_base(base)
    , m_directory(std::move(directory))
    , m_path(vwire::socketPath(m_directory, base))
    , m_startNs(vwire::monotonicNs())
    , m_lastNs(m_startNs)
{}

BoardServer::~BoardServer()
{
    stop();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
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
    const int fd = seqpacketSocket();
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const auto bindIt = [&] {
        return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    };
    int bound = bindIt();
    if (bound != 0 && errno == EADDRINUSE) {
        // A socket file is there: either a board answers on it, or it is left over.
        switch (probe(address, why)) {
        case Probe::Answered:
            ::close(fd);
            why = "another 7segment-board is already listening on " + m_path;
            return false;
        case Probe::Failed:
            ::close(fd);
            why = m_path + ": " + why;
            return false;
        case Probe::Stale:
            ::unlink(m_path.c_str());
            bound = bindIt();
            break;
        }
    }
    if (bound != 0 || ::listen(fd, 8) != 0) {
        why = m_path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    return true;
}

void BoardServer::start()
{
    if (m_thread.joinable() || m_listenFd < 0)
        return;
    if (::pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_thread = std::thread([this] { run(); });
}

void BoardServer::stop()
{
    if (!m_thread.joinable())
        return;
    const char byte = 0;
    (void)!::write(m_wakeFds[1], &byte, 1);
    m_thread.join();
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
    m_wakeFds[0] = m_wakeFds[1] = -1;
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
        std::vector<pollfd> fds{{m_wakeFds[0], POLLIN, 0}};
        const int64_t now = vwire::monotonicNs();
        // Out of descriptors, accept fails with the connection still queued:
        // the socket is left alone for a while instead of spinning on it.
        fds.push_back({now >= acceptAgainNs ? m_listenFd : -1, POLLIN, 0});
        bool anyRing = false;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &[fd, connection] : m_connections) {
                fds.push_back({fd, POLLIN, 0});
                anyRing = anyRing || connection.ring;
            }
        }
        int timeout = anyRing ? DrainMs : -1;
        if (now < acceptAgainNs)
            timeout = timeout < 0 ? AcceptPauseMs : std::min(timeout, AcceptPauseMs);
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            const int client =
                ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                std::lock_guard lock(m_mutex);
                if (m_connections.size() >= MaxConnections) {
                    ++m_turnedAway; // counted before the program can see it
                    const auto full = vwire::encodeFull(MaxConnections);
                    (void)!::send(client, full.data(), full.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                    ::close(client);
                } else {
                    Connection connection;
                    connection.lostAtNs = vwire::monotonicNs();
                    m_connections[client] = std::move(connection);
                }
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                acceptAgainNs = vwire::monotonicNs() + AcceptPauseMs * 1'000'000LL;
            }
        }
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
            drain(fd, connection);
            lock.unlock();
            if (ended)
                drop(fd);
        }
    }
}

bool BoardServer::receive(int fd, Connection &connection)
{
    for (;;) {
        uint8_t bytes[64];
        const vwire::Received received = vwire::receiveWithDescriptors(fd, bytes, sizeof bytes);
        const ssize_t size = received.size;
        if (size < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // Whatever descriptors came, with a message of any length, are taken now:
        // the first of a first hello is the ring, the rest are closed.
        const auto hello =
            size > 0 ? vwire::decodeHello(bytes, static_cast<std::size_t>(size)) : std::nullopt;
        int ringFd = -1;
        for (int descriptor : received.descriptors) {
            if (hello && !connection.ring && ringFd < 0)
                ringFd = descriptor;
            else
                ::close(descriptor);
        }
        const bool truncated = received.truncated;
        if (size == 0) {
            if (!received.anyControl && !truncated && peerGone(fd))
                return false; // the driver closed its end
            ++connection.malformed;
            continue;
        }
        if (hello && !connection.ring) {
            // A ring refused (no memory with it, or none this board can map, or
            // no descriptor left to take it) ends the connection, so that the
            // driver notices at once instead of writing into a ring nobody reads.
            std::string why;
            if (ringFd >= 0 && !truncated)
                connection.ring = vwire::RingReader::attach(ringFd, why);
            if (ringFd >= 0)
                ::close(ringFd);
            if (!connection.ring) {
                ++connection.malformed;
                return false;
            }
            continue;
        }
        if (hello || truncated) {
            ++connection.malformed; // a second ring, or more than a message holds
            continue;
        }
        if (const auto device = vwire::decodeMirror(bytes, static_cast<std::size_t>(size))) {
            connection.mirrorOf = *device;
            continue;
        }
        const auto decoded = vwire::decode(bytes, static_cast<std::size_t>(size));
        if (!decoded) {
            ++connection.malformed;
            continue;
        }
        connection.lastWriteNs = vwire::monotonicNs();
        believeLost(connection, decoded->lost, connection.lastWriteNs);
        take(fd, decoded->address, decoded->value, decoded->timeNs, connection.lastWriteNs);
    }
}

void BoardServer::believeLost(Connection &connection, uint64_t said, int64_t nowNs)
{
    if (said == connection.lost || said == connection.lastSaid)
        return;
    connection.lastSaid = said;
    const uint64_t could =
        nowNs > connection.lostAtNs ? static_cast<uint64_t>(nowNs - connection.lostAtNs) : 0;
    if (said < connection.lost || said - connection.lost > could + 1) {
        ++connection.malformed;
        return;
    }
    connection.lost = said;
    connection.lostAtNs = nowNs;
}

void BoardServer::drain(int fd, Connection &connection)
{
    if (!connection.ring)
        return;
    // Everything in the ring was written before now.
    const int64_t now = vwire::monotonicNs();
    if (connection.ring->drain([&](const vwire::RingEntry &entry) {
            take(fd, entry.address, entry.value, entry.timeNs, now);
        }) > 0)
        connection.lastWriteNs = now;
    believeLost(connection, connection.ring->lost(), now);
}

// Under the lock. A time is held between the last one given and the board's
// clock now: nothing from the future, the past or the extremes gets further.
void BoardServer::take(int fd, uint16_t address, uint8_t value, int64_t timeNs, int64_t nowNs)
{
    const unsigned offset = static_cast<uint16_t>(address - m_base);
    if (offset > 3) {
        ++m_connections[fd].malformed;
        return;
    }
    timeNs = std::clamp(timeNs, m_lastNs, std::max(nowNs, m_lastNs));
    m_lastNs = timeNs;
    ++m_received;
    auto &tenth = m_receivedIn[static_cast<std::size_t>(nowNs / 100'000'000 % 10)];
    if (tenth.first != nowNs / 100'000'000)
        tenth = {nowNs / 100'000'000, 0};
    ++tenth.second;
    if (m_trace)
        m_trace->record(offset, value, timeNs);
    m_model.portWrite(offset, value, timeNs);
    if (m_keepWrites)
        for (const RegisterWrite &w : m_model.writes()) {
            if (m_kept.size() < m_keptLimit)
                m_kept.push_back(w);
            else
                ++m_keptDropped;
        }
    m_model.clearWrites();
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
    m_lostByClosed = saturatingAdd(m_lostByClosed, it->second.lost);
    m_malformedByClosed +=
        it->second.malformed + (it->second.ring ? it->second.ring->malformed() : 0);
    m_connections.erase(it);
    ::close(fd);
}

BoardServer::Snapshot BoardServer::snapshot(int64_t nowNs)
{
    std::lock_guard lock(m_mutex);
    Snapshot s;
    s.brightness = m_model.levels(nowNs);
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
    return std::exchange(m_turnedAway, 0);
}

std::vector<RegisterWrite> BoardServer::takeWrites()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_kept, {});
}

} // namespace vboard
