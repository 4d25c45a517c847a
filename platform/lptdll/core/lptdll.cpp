// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "lptdll.h"

#include "driver.h"
#include "stdfds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace {

lpt::Driver *makeDriver()
{
    const char *backendValue = std::getenv("LPTDLL_BACKEND");
    const lpt::Backend *backend = lpt::findBackend(backendValue);
    if (!backend) {
        std::fprintf(stderr, "lptdll: unknown LPTDLL_BACKEND '%s'; valid values: %s\n",
                     lpt::shownValue(backendValue).c_str(), lpt::validBackends().c_str());
        std::exit(2);
    }
    lpt::DriverContext context;
    std::string why;
    const char *portsValue = std::getenv("LPTDLL_PORTS");
    auto map = lpt::parsePortMap(portsValue, why);
    if (!map) {
        std::fprintf(stderr, "lptdll: LPTDLL_PORTS '%s': %s; the form is %s\n",
                     lpt::shownValue(portsValue).c_str(), lpt::shownText(why, 160).c_str(),
                     lpt::PortMapForm);
        std::exit(2);
    }
    context.map = std::move(*map);
    const char *mirror = std::getenv("LPTDLL_MIRROR");
    if (mirror && *mirror && std::strcmp(mirror, "virtual") != 0) {
        std::fprintf(stderr,
                     "lptdll: unknown LPTDLL_MIRROR '%s'; valid values: virtual (or unset)\n",
                     lpt::shownValue(mirror).c_str());
        std::exit(2);
    }
    context.mirror = mirror && *mirror;
    return new lpt::Driver(*backend, std::move(context));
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
}
