// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// Which signals end a program of ours, and which it sets aside.

#include <csignal>

namespace rt {

// Those a user or the system sends to end a program (kill's default, a
// terminal hung up, Ctrl-C, kill -USR1, a timer run out, a CPU limit, the
// power failing): each ends one of our programs as SIGTERM does, cleanly,
// with the display dark, where their default would leave it as it was.
inline constexpr int EndingSignals[] = {SIGHUP,  SIGINT,    SIGTERM, SIGUSR1, SIGUSR2,
                                        SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};

// SIGPIPE and SIGXFSZ set aside: a write to a pipe nobody reads, or past the
// file-size limit (ulimit -f, LimitFSIZE=), then fails with EPIPE or EFBIG,
// which the program says, instead of ending it without a word.
inline void ignoreWriteSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace rt
