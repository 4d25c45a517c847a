// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "wiresocket.h"

#include "files.h"
#include "uniquefd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <set>
#include <sstream>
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

namespace {

// "user alice (uid 1000)", or the uid alone where no name is known.
std::string ownerName(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    return entry ? "user " + std::string(entry->pw_name) + " (uid " + std::to_string(uid) + ")"
                 : "uid " + std::to_string(uid);
}

std::string modeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%03o", unsigned(mode & 0777));
    return text;
}

bool absolute(const char *path)
{
    return path && path[0] == '/';
}

// Where the user's own state lives: $XDG_STATE_HOME, else ~/.local/state, in a
// home only its owner writes to, so no other user can make the folder first.
std::string stateDirectory()
{
    if (const char *state = std::getenv("XDG_STATE_HOME"); absolute(state))
        return state;
    if (const char *home = std::getenv("HOME"); absolute(home))
        return std::string(home) + "/.local/state";
    if (const passwd *entry = ::getpwuid(::getuid()); entry && absolute(entry->pw_dir))
        return std::string(entry->pw_dir) + "/.local/state";
    return {};
}

// Why XDG_RUNTIME_DIR will not do, or nothing where it will: the folder must
// be this user's and closed to others' writes, as a login's runtime folder is.
std::string runtimeUnfit(const char *runtime)
{
    if (!absolute(runtime))
        return "not an absolute path";
    struct stat info {};
    if (::stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode))
        return "no folder";
    if (info.st_uid != ::getuid())
        return "a folder of " + ownerName(info.st_uid);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return "open to other users' writes (mode " + modeText(info.st_mode) + ")";
    return {};
}

} // namespace

std::string socketDirectory(std::string *note)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string unfit = runtime && runtime[0] ? runtimeUnfit(runtime) : "unset";
    if (unfit.empty())
        return std::string(runtime) + "/7segment";
    const std::string state = stateDirectory();
    std::string fallback = state.empty() ? std::string() : state + "/7segment";
    // Programs and boards that pass it over alike still find each other.
    if (note && unfit != "unset")
        *note = "XDG_RUNTIME_DIR=" + std::string(runtime) + " is " + unfit + "; using " +
                (fallback.empty() ? "no folder (HOME is unset too)" : fallback) + " instead";
    return fallback;
}

bool directoryIsSafe(const std::string &path, std::string &why)
{
    if (path.empty()) {
        why = "no folder for the board's socket: XDG_RUNTIME_DIR and HOME are both unset; set "
              "XDG_RUNTIME_DIR to a folder of your own";
        return false;
    }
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
        why = path + " belongs to " + ownerName(info.st_uid) +
              ", not to this user; refusing it: have it removed, or set XDG_RUNTIME_DIR to a "
              "folder of your own";
        return false;
    }
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        why = path + " is open to other users (mode " + modeText(info.st_mode) +
              "); refusing it: chmod 700 " + path;
        return false;
    }
    return true;
}

bool makeSocketDirectory(const std::string &path, std::string &why)
{
    if (path.empty())
        return directoryIsSafe(path, why);
    // The folders on the way are made as mkdir -p would, closed to others
    // (~/.local/state may not exist yet).
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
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
    const rt::UniqueFd socket(seqpacketSocket());
    const int fd = socket.get();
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

namespace {

// A number field of /proc/net/unix: digits of `base` and nothing else.
std::optional<unsigned long long> numberField(const std::string &field, int base)
{
    if (field.empty() || field.size() > 16)
        return std::nullopt;
    const char *allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (field.find_first_not_of(allowed) != std::string::npos)
        return std::nullopt;
    return std::strtoull(field.c_str(), nullptr, base);
}

} // namespace

std::string listenerOf(const std::string &processRoot, const std::string &socketPath)
{
    // /proc/net/unix: "Num RefCount Protocol Flags Type St Inode Path", a
    // listening socket with flag __SO_ACCEPTCON (0x10000). Any user can bind a
    // path with newlines in it and so add lines of their own making: a line
    // that is not well formed is skipped, and where more than one names this
    // socket, which of them is true cannot be told, so no process is named.
    std::ifstream table(processRoot + "/net/unix");
    std::set<std::string> inodes;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, node, path;
        // The path is the rest of the line after one space: it may hold spaces.
        if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> node) ||
            fields.get() != ' ' || !std::getline(fields, path) || path != socketPath)
            continue;
        const auto flagBits = numberField(flags, 16);
        if (num.empty() || num.back() != ':' || !numberField(num.substr(0, num.size() - 1), 16) ||
            !numberField(refs, 16) || !numberField(protocol, 16) || !flagBits ||
            !numberField(type, 16) || !numberField(state, 16) || !numberField(node, 10))
            continue;
        if (*flagBits & 0x10000)
            inodes.insert(node);
    }
    if (inodes.size() != 1)
        return {};
    const std::string inode = *inodes.begin();

    // The socket's inode is verified against the processes' own descriptors.
    const auto holders = rt::processesHolding(processRoot, "socket:[" + inode + "]");
    return holders.size() == 1 ? holders.front() : std::string();
}

} // namespace vwire
