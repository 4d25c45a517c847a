/*
 * Exposes Outport and Inport as C functions over a single process-wide Driver. The Driver's
 * backend is chosen from LPTDLL_BACKEND the first time driver() runs, which the load-time
 * constructor forces to happen.
 */
#include "lptdll.h"

#include "driver.h"

#include <cstdio>
#include <cstdlib>

namespace {

lpt::BackendKind chosenBackend()
{
    const char *value = std::getenv("LPTDLL_BACKEND");
    const auto kind = lpt::parseBackend(value);
    if (!kind) {
        std::fprintf(stderr, "lptdll: unknown LPTDLL_BACKEND '%s'; valid values: %s\n", value,
                     lpt::ValidBackends);
        // value cannot be null here, because parseBackend turns null into Auto. The process exits
        // with status 2.
        std::exit(2);
    }
    return *kind;
}

lpt::Driver &driver()
{
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe.
    static lpt::Driver instance(chosenBackend());
    return instance;
}

// A bad LPTDLL_BACKEND stops the program as it loads, before any window opens.
[[gnu::constructor]] void checkBackendAtLoad()
{
    // The gnu::constructor attribute runs this when the library loads, so the environment check
    // happens before any Outport or Inport call.
    driver();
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
}
