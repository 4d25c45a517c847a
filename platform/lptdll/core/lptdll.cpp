// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "lptdll.h"

#include "driver.h"
#include "settings.h"
#include "stdfds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace {

lpt::Driver *makeDriver()
{
    std::string why;
    const lpt::SettingsSources sources{lpt::settingsFiles(), std::getenv("LPTDLL_PORTS"),
                                       std::getenv("LPTDLL_BACKEND"), std::getenv("LPTDLL_MIRROR")};
    auto settings = lpt::readSettings(sources, why);
    if (!settings) {
        std::fprintf(stderr, "lptdll: %s\n", why.c_str());
        std::exit(2);
    }
    for (const std::string &note : settings->notes)
        std::fprintf(stderr, "%s\n", note.c_str());
    lpt::DriverContext context;
    context.map = std::move(settings->map);
    context.mirror = settings->mirror;
    return new lpt::Driver(*lpt::findBackend(settings->backend.c_str()), std::move(context));
}

// Made once and never destroyed, so that a port written to from an atexit
// handler or another thread during exit is still there.
lpt::Driver &driver()
{
    static lpt::Driver *instance = makeDriver();
    return *instance;
}

void holdTurns()
{
    driver().holdTurns();
}

void releaseTurns()
{
    driver().releaseTurns();
}

// A bad LPTDLL_BACKEND or LPTDLL_PORTS stops the program as it loads, before
// any window opens.
[[gnu::constructor]] void checkEnvironmentAtLoad()
{
    // The board's socket and ring must never become a program's standard input.
    ensureStandardDescriptors();
    driver();
    // A thread that forks while another is in a call gets a child whose
    // driver is free to use, not one that waits for that other thread forever.
    ::pthread_atfork(holdTurns, releaseTurns, releaseTurns);
}

} // namespace

extern "C" {

void Outport(uint16_t port, uint8_t value)
{
    driver().write(port, value);
}

uint8_t Inport(uint16_t port)
{
    return driver().read(port);
}

int LptReachedAnew(uint16_t port)
{
    return driver().reachedAnew(port) ? 1 : 0;
}

int LptUnreachable(uint16_t port)
{
    return driver().unreachable(port) ? 1 : 0;
}
}
