// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The GPIO facts of tests/support/gpiofacts.h on a real chip, for the
// real-kernel test: each said as "fact NAME: RESULT", the line changes read
// from the stand-in's log ("SECONDS CHIP LINE 0|1|z") as they come.
//
//   gpio-facts DEVICE LOG CHIP      (gpio-facts /dev/gpiochip1 /tmp/lines.log b)
#include "devicesystem.h"
#include "gpiofacts.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: gpio-facts DEVICE LOG CHIP\n");
        return 2;
    }
    const char chip = argv[3][0];
    std::ifstream log(argv[2]);
    const auto changes = [&] {
        // The stand-in logs a change as the USB transfer for it arrives,
        // which the call that caused it waits for.
        std::vector<std::pair<unsigned, int>> found;
        log.clear();
        for (std::string line; std::getline(log, line);) {
            std::istringstream in(line);
            double seconds = 0;
            char c = 0, level = 0;
            unsigned n = 0;
            if (in >> seconds >> c >> n >> level && c == chip)
                found.emplace_back(n, level == 'z' ? -1 : level - '0');
        }
        return found;
    };
    for (const auto &[name, result] : gpiofacts::run(lpt::DeviceSystem::real(), argv[1], changes))
        std::printf("fact %s: %s\n", name.c_str(), result.c_str());
    return 0;
}
