#pragma once

#include "ppdev.h"

#include <string>

namespace lpt {

// What 7segment-ports says: one line per parallel port of the machine (device,
// base addresses, modes, owner group, whether this user can open and claim it
// now, or why not and what to do), then what lpt1 and lpt2 map to and which
// backend auto would choose for each. backendValue and portsValue are
// LPTDLL_BACKEND and LPTDLL_PORTS as set (or null).
std::string describePorts(const PpdevPaths &paths, const char *backendValue,
                          const char *portsValue);

} // namespace lpt
