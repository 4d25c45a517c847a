// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The bench's child modes: the real window in a process of its own, so that
// each measure starts from a fresh program.

// User plus system time of the process (RUSAGE_SELF) or the calling thread
// (RUSAGE_THREAD), in seconds.
double cpuSeconds(int who);

// The real window, its timer and refresh, at one delay, for `seconds`; prints
// "passes N wall S cpu S gap_median_us U gap_p99_us U".
int childLoop(int argc, char **argv, int delay, double seconds);

// Start-up as the program makes it; prints "shown_ns T maxrss_kb K".
int childStartup(int argc, char **argv);

// The floor's 24 wake-ups a pass alone, in a process as fresh as the loop's
// and measured as it is; prints "wall S cpu S".
int childFloor(double seconds);

// The window refreshing at one delay, closed after a second as a window
// manager closes it; prints "closed_ns T" as the close event arrives, then
// ends as the program does. The parent takes the time to its end.
int childClose(int argc, char **argv, int delay);
