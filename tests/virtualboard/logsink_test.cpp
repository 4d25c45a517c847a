// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The board's log on standard output: bounded, and never holding the board up.
#include "logsink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(LogSink, ReaderThatDoesNotKeepUpCostsBoundedMemoryAndIsCounted)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    LogSink sink(pipeFds[1], std::size_t{64} * 1024);
    const std::string line(99, 'x');
    for (int i = 0; i < 10'000; ++i)
        sink.line(line); // a million bytes into a pipe nobody reads: never blocks
    EXPECT_GT(sink.dropped(), 8000u);
    const auto start = std::chrono::steady_clock::now();
    sink.finish(50);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // What the pipe holds is whole lines, then nothing more.
    std::string got(1 << 20, '\0');
    ::close(pipeFds[1]);
    const ssize_t size = ::read(pipeFds[0], got.data(), got.size());
    ASSERT_GT(size, 0);
    EXPECT_EQ(got[size - 1], '\n');
    EXPECT_EQ(std::size_t(size) % 100, 0u);
    EXPECT_EQ(sink.dropped() + std::size_t(size) / 100, 10'000u);
    ::close(pipeFds[0]);
}

// The bound holds the lines waiting with the one that comes: never over it.
TEST(LogSink, WhatWaitsNeverExceedsTheBound)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    {
        LogSink sink(pipeFds[1], 1000); // below one chunk: nothing is written before finish
        const std::string line(99, 'x');
        for (int i = 0; i < 20; ++i)
            sink.line(line);
        EXPECT_EQ(sink.dropped(), 10u) << "ten lines of 100 bytes fill 1000";
        sink.finish(50);
    }
    ::close(pipeFds[1]);
    std::string got(4096, '\0');
    EXPECT_EQ(::read(pipeFds[0], got.data(), got.size()), 1000);
    ::close(pipeFds[0]);
}

} // namespace
