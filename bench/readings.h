// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// Reading the figures the bench's children print.

#include <cmath>
#include <regex>
#include <string>

namespace bench {

// The number after "name " in a child's line, NAN when it is not there.
inline double field(const std::string &text, const std::string &name)
{
    std::smatch m;
    if (std::regex_search(text, m, std::regex(name + " ([-0-9.e+]+)")))
        return std::stod(m[1]);
    return NAN;
}

// A Google Benchmark result's real time in JSON output, NAN when missing.
inline double benchmarkNs(const std::string &json, const std::string &name)
{
    std::smatch m;
    if (std::regex_search(json, m,
                          std::regex("\"name\": \"" + name + "\"[^}]*?\"real_time\": ([0-9.e+]+)")))
        return std::stod(m[1]);
    return NAN;
}

} // namespace bench
