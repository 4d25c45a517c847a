// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// A program started with some of its standard descriptors closed: each closed
// one is opened on /dev/null, so that nothing opened later lands there.
#include "stdfds.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string target(int fd)
{
    char link[64];
    const ssize_t n =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
    return n > 0 ? std::string(link, std::size_t(n)) : std::string();
}

TEST(StandardDescriptors, EachClosedOneIsOpenedOnDevNull)
{
    const struct {
        const char *name;
        std::vector<int> closed;
    } cases[] = {{"input", {0}}, {"output", {1}}, {"error", {2}}, {"all three", {0, 1, 2}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = ::fork();
        if (child == 0) {
            for (int fd : c.closed)
                ::close(fd);
            ensureStandardDescriptors();
            // What the driver opens next must not become a standard descriptor.
            const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
            int wrong = socket <= 2 ? 10 : 0;
            for (int fd : c.closed)
                if (target(fd) != "/dev/null")
                    wrong = 20 + fd;
            ::_exit(wrong);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10: the socket took a standard descriptor; 2N: "
                                             "descriptor N was not /dev/null";
    }
}

} // namespace
