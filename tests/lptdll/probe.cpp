// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// A minimal client of liblptdll.so: writes one byte and prints what reads back.
// With "fork": forks children from one thread while another writes, and says
// how many of them could use the driver and end. With "unreachable": writes
// three times, then says what LptUnreachable answers.
#include "lptdll.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int forkWhileWriting()
{
    constexpr int Children = 100;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load(std::memory_order_relaxed))
            Outport(888, 0x5A);
    });
    int ended = 0;
    for (int i = 0; i < Children; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            Outport(888, 0x33);
            ::_exit(Inport(888) == 0x33 ? 0 : 3);
        }
        // Ten seconds for a child to end, however slow the machine: one that
        // waits for a turn that never comes would spin forever.
        int status = 0;
        for (int ms = 0; ms < 10'000 && ::waitpid(child, &status, WNOHANG) == 0; ++ms) {
            const timespec pause{0, 1'000'000};
            ::nanosleep(&pause, nullptr);
        }
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break; // one is proof enough
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            ++ended;
    }
    stop = true;
    writer.join();
    std::printf("%d of %d children ended\n", ended, Children);
    return ended == Children ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "fork") == 0)
        return forkWhileWriting();
    if (argc > 1 && std::strcmp(argv[1], "unreachable") == 0) {
        for (uint8_t value : {0x01, 0x02, 0x03})
            Outport(888, value);
        std::printf("unreachable %d\n", LptUnreachable(888));
        return 0;
    }
    Outport(888, 0x5A);
    Outport(890, 0x0B);
    std::printf("%u %u\n", Inport(888), Inport(890));
    return 0;
}
