#include "boardserver.h"

#include "virtualwire.h"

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

bool fillAddress(const std::string &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int seqpacketSocket()
{
    return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

} // namespace

BoardServer::BoardServer(uint16_t base, std::string directory)
    : m_base(base)
    , m_directory(std::move(directory))
    , m_path(vwire::socketPath(m_directory, base))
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
    if (!fillAddress(m_path, address)) {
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
        const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const bool answered =
            ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(probe);
        if (answered) {
            ::close(fd);
            why = "another 7segment-board is already listening on " + m_path;
            return false;
        }
        ::unlink(m_path.c_str());
        bound = bindIt();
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
    std::lock_guard lock(m_mutex);
    for (const auto &[fd, lost] : m_lostBy) {
        ::close(fd);
        m_lostByClosed += lost;
    }
    m_lostBy.clear();
}

void BoardServer::run()
{
    std::vector<int> clients;
    for (;;) {
        std::vector<pollfd> fds{{m_wakeFds[0], POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (int fd : clients)
            fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            const int client =
                ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                clients.push_back(client);
                std::lock_guard lock(m_mutex);
                m_lostBy[client] = 0;
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (!receive(fds[i].fd)) {
                drop(fds[i].fd);
                clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
            }
        }
    }
}

bool BoardServer::receive(int fd)
{
    uint8_t bytes[64];
    for (;;) {
        const ssize_t size = ::recv(fd, bytes, sizeof bytes, 0);
        if (size == 0)
            return false; // the driver closed its end
        if (size < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        const auto message = vwire::decode(bytes, static_cast<std::size_t>(size));
        if (!message)
            continue;
        const unsigned offset = message->address - m_base;
        std::lock_guard lock(m_mutex);
        ++m_received;
        m_lostBy[fd] = std::max(m_lostBy[fd], message->lost);
        m_model.portWrite(offset, message->value, message->timeNs);
        for (const RegisterWrite &w : m_model.writes()) {
            if (w.reg == 1 && w.value == 3 && m_passEnds.size() < 100'000)
                m_passEnds.push_back(w.timeNs);
            if (m_keepWrites)
                m_kept.push_back(w);
        }
        m_model.clearWrites();
    }
}

void BoardServer::drop(int fd)
{
    ::close(fd);
    std::lock_guard lock(m_mutex);
    m_lostByClosed += m_lostBy[fd];
    m_lostBy.erase(fd);
}

BoardServer::Snapshot BoardServer::snapshot(int64_t nowNs)
{
    std::lock_guard lock(m_mutex);
    Snapshot s;
    s.brightness = m_model.levels(nowNs);
    s.shown = BoardModel::textOf(s.brightness);
    s.configured = m_model.configured();
    m_passEnds.erase(m_passEnds.begin(),
                     std::lower_bound(m_passEnds.begin(), m_passEnds.end(), nowNs - 1'000'000'000));
    s.passesPerSecond = static_cast<double>(m_passEnds.size());
    s.received = m_received;
    s.lost = m_lostByClosed;
    s.connections = m_lostBy.size();
    for (const auto &[fd, lost] : m_lostBy)
        s.lost += lost;
    return s;
}

std::vector<RegisterWrite> BoardServer::takeWrites()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_kept, {});
}

} // namespace vboard
