// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

#include "clock.h"

namespace bench {

inline int64_t nowNs()
{
    return rt::monotonicNs();
}

struct Summary {
    double median = 0;
    double p99 = 0;
};

// Takes the samples by value, so sorting does not reorder the caller's vector. An empty set gives
// zeros.
inline Summary summarize(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    // Picks the sample at rank lround(q·(n−1)). With 150 samples, the median is index 75 and p99
    // is index 148.
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(std::lround(
                                                        q * double(samples.size() - 1))))];
    };
    return {at(0.5), at(0.99)};
}

// Times `body` `count` times, in milliseconds.
template <typename Body> std::vector<double> timeMs(int count, Body body)
{
    // Each sample is the monotonic time around one call of body, so it includes any wait inside
    // that call.
    std::vector<double> samples;
    samples.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int64_t start = nowNs();
        body();
        samples.push_back(double(nowNs() - start) / 1e6);
    }
    return samples;
}

} // namespace bench
