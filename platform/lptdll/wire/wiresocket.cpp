// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "wiresocket.h"

#include "files.h"
#include "printable.h"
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
#include <vector>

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

// Why a folder for the socket will not do, or nothing where it will: an
// absolute path; the folder, where it is there already, this user's and
// closed to others' writes, as a login's runtime folder is; and every folder
// above it root's or this user's, and closed to others' writes unless sticky
// (as /tmp is), so that no other user can swap a folder on the way between
// the check and the use. A folder not there yet is made, closed, later,
// unless it must be there already (`mustExist`).
std::string folderUnfit(const std::string &path, bool mustExist)
{
    if (!absolute(path.c_str()))
        return "not an absolute path";
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            return "no folder";
        if (info.st_uid != ::getuid())
            return "a folder of " + ownerName(info.st_uid);
        if (info.st_mode & (S_IWGRP | S_IWOTH))
            return "open to other users' writes (mode " + modeText(info.st_mode) + ")";
    } else if (errno != ENOENT || mustExist) {
        return "no folder";
    }
    for (std::size_t slash = path.find_last_of('/'); slash != std::string::npos && slash > 0;
         slash = path.find_last_of('/', slash - 1)) {
        const std::string above = path.substr(0, slash);
        if (::stat(above.c_str(), &info) != 0)
            continue; // made later, closed
        if (info.st_uid != 0 && info.st_uid != ::getuid())
            return "in " + above + ", a folder of " + ownerName(info.st_uid);
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX))
            return "in " + above + ", open to other users' writes (mode " + modeText(info.st_mode) +
                   ")";
    }
    return {};
}

// A folder's path without a slash at its end ("" for /), for paths built on it.
std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path == "/" ? std::string() : path;
}

} // namespace

std::string socketDirectory(std::string *note)
{
    // The candidates in order: XDG_RUNTIME_DIR, XDG_STATE_HOME, HOME's state,
    // and the home the password database gives, each held to one rule.
    struct Candidate {
        const char *variable; // null: not from the environment
        std::string value;
        std::string folder;
    };
    std::vector<Candidate> candidates;
    const auto fromEnvironment = [&](const char *variable, const char *suffix) {
        if (const char *value = std::getenv(variable); value && value[0])
            candidates.push_back({variable, value, withoutTrailingSlash(value) + suffix});
    };
    fromEnvironment("XDG_RUNTIME_DIR", "/7segment");
    fromEnvironment("XDG_STATE_HOME", "/7segment");
    fromEnvironment("HOME", "/.local/state/7segment");
    if (const passwd *entry = ::getpwuid(::getuid()); entry && absolute(entry->pw_dir))
        candidates.push_back({nullptr, entry->pw_dir,
                              withoutTrailingSlash(entry->pw_dir) + "/.local/state/7segment"});
    std::vector<std::string> passedOver;
    for (const Candidate &c : candidates) {
        // The runtime folder is a folder of its own; the others may be made.
        const bool runtime = c.variable && std::string(c.variable) == "XDG_RUNTIME_DIR";
        const std::string unfit = folderUnfit(runtime ? c.value : c.folder, runtime);
        if (unfit.empty()) {
            // Programs and boards that pass a variable over alike still find each other.
            if (note && !passedOver.empty())
                *note = rt::joined(passedOver, "; ") + "; using " + c.folder + " instead";
            return c.folder;
        }
        passedOver.push_back(
            (c.variable ? std::string(c.variable) + "=" + rt::printable(c.value, 120)
                        : "the home " + rt::printable(c.value, 120) + " of the password database") +
            " is " + unfit);
    }
    if (note && !passedOver.empty())
        *note = rt::joined(passedOver, "; ") + "; using no folder";
    return {};
}

bool directoryIsSafe(const std::string &path, std::string &why)
{
    if (path.empty()) {
        why = "no folder for the board's socket will do (XDG_RUNTIME_DIR, XDG_STATE_HOME and "
              "HOME unset or open to others, and no home of this user's); set "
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
    // (~/.local/state may not exist yet); the first that cannot be made is
    // the one said.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot create " + folder + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            break;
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
