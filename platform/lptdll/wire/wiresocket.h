// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The virtual board's socket: where it lives, whether a board listens on it,
// and messages with descriptors beside them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <sys/un.h>
#include <vector>

namespace vwire {

// Fills a Unix socket address; false when the path does not fit in one.
bool fillSocketAddress(const std::string &path, sockaddr_un &address);

// The user's private socket directory: $XDG_RUNTIME_DIR/7segment where that
// is an absolute path to a folder of this user's that others cannot write to;
// else $XDG_STATE_HOME/7segment, else ~/.local/state/7segment (never a folder
// in /tmp, which another user could make first); empty where there is no home
// either. `note`, when given, says why a set XDG_RUNTIME_DIR was passed over.
// Only a real directory (no symlink) owned by this user and closed to others
// will do; `why` says what is wrong with one that won't, and what to do.
std::string socketDirectory(std::string *note = nullptr);
bool directoryIsSafe(const std::string &path, std::string &why);
// Makes the directory (mode 0700, and its missing parents) if it is missing,
// then checks it.
bool makeSocketDirectory(const std::string &path, std::string &why);

// The socket of the board behind the port at `base`, e.g. ".../0x378.sock".
std::string socketPath(const std::string &directory, uint16_t base);

// One message with descriptors beside it (SCM_RIGHTS), without waiting: the
// bytes sent, or -1 with errno.
ssize_t sendWithDescriptors(int socket, const uint8_t *bytes, std::size_t size,
                            const std::vector<int> &descriptors);

// One message, and every descriptor that came with it, now the caller's to
// close (up to MaxDescriptors). -1 with errno where none could be taken.
struct Received {
    ssize_t size = -1;
    std::vector<int> descriptors;
    bool truncated = false;  // the message or its descriptors did not fit
    bool anyControl = false; // control data came, whatever it held
};
inline constexpr std::size_t MaxDescriptors = 4;
Received receiveWithDescriptors(int socket, uint8_t *bytes, std::size_t capacity);

// Whether a board listens on the socket file at `path`: it takes or queues a
// connection (Answers; a stopped board still queues them, and a full queue
// answers EAGAIN), nothing listens there (Stale: refused, or no file), or the
// question could not be put (Unknown, `why` says why). Waits at most
// `waitMs` for an answer.
enum class Listener { Answers, Stale, Unknown };
Listener probeListener(const std::string &path, std::string &why, int waitMs = 200);

// The process that listens on a Unix socket, as "7segment-board, process N",
// from /proc/net/unix and the processes' descriptors under `processRoot`;
// empty where this user cannot see it, or where that cannot be told for sure.
std::string listenerOf(const std::string &processRoot, const std::string &socketPath);

// A nonblocking SOCK_SEQPACKET Unix socket, closed on exec; -1 with errno.
int seqpacketSocket();

} // namespace vwire
