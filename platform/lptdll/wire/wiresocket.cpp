// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "wiresocket.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vwire {

bool fillSocketAddress(const std::string &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string socketDirectory(std::string *note)
{
    std::string fallback = "/tmp/7segment-" + std::to_string(::getuid());
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] == '\0')
        return fallback;
    struct stat info {};
    const bool folder = ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode);
    if (runtime[0] == '/' && folder)
        return std::string(runtime) + "/7segment";
    // Programs and boards that pass it over alike still find each other.
    if (note)
        *note = "XDG_RUNTIME_DIR=" + std::string(runtime) + " is " +
                (runtime[0] != '/' ? "not an absolute path" : "no folder") + "; using " + fallback +
                " instead";
    return fallback;
}

bool directoryIsSafe(const std::string &path, std::string &why)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        why = path + " is a symbolic link; refusing it";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = path + " is not a directory";
        return false;
    }
    if (info.st_uid != ::getuid()) {
        why = path + " belongs to another user; refusing it";
        return false;
    }
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        why = path + " is open to other users (mode " + std::to_string((info.st_mode >> 6) & 7) +
              std::to_string((info.st_mode >> 3) & 7) + std::to_string(info.st_mode & 7) +
              "); refusing it";
        return false;
    }
    return true;
}

bool makeSocketDirectory(const std::string &path, std::string &why)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    return directoryIsSafe(path, why);
}

std::string socketPath(const std::string &directory, uint16_t base)
{
    char name[16];
    std::snprintf(name, sizeof name, "0x%X.sock", base);
    return directory + "/" + name;
}

int seqpacketSocket()
{
    return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

Listener probeListener(const std::string &path, std::string &why, int waitMs)
{
    sockaddr_un address{};
    if (!fillSocketAddress(path, address)) {
        why = "path too long for a socket";
        return Listener::Unknown;
    }
    const int fd = seqpacketSocket();
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return Listener::Unknown;
    }
    Listener result = Listener::Answers;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) {
            result = Listener::Stale;
        } else if (errno == EINPROGRESS) {
            pollfd done{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            if (::poll(&done, 1, waitMs) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == ECONNREFUSED)
                result = Listener::Stale;
        } else if (errno != EAGAIN) {
            why = std::string("connect: ") + std::strerror(errno);
            result = Listener::Unknown;
        }
    }
    ::close(fd);
    return result;
}

ssize_t sendWithDescriptors(int socket, const uint8_t *bytes, std::size_t size,
                            const std::vector<int> &descriptors)
{
    iovec part{const_cast<uint8_t *>(bytes), size};
    std::vector<char> control(CMSG_SPACE(sizeof(int) * descriptors.size()));
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (!descriptors.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr *rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(rights), descriptors.data(), sizeof(int) * descriptors.size());
    }
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
}

Received receiveWithDescriptors(int socket, uint8_t *bytes, std::size_t capacity)
{
    Received received;
    iovec part{bytes, capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(MaxDescriptors * sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    received.size = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (received.size < 0)
        return received;
    received.truncated = message.msg_flags & (MSG_TRUNC | MSG_CTRUNC);
    received.anyControl = message.msg_controllen > 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            received.descriptors.push_back(fd);
        }
    }
    return received;
}

} // namespace vwire
