// 7segment-ports: the machine's parallel ports, and where 7segment's two
// addresses go on it.
#include "finder.h"
#include "stdfds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    ensureStandardDescriptors();
    // Arguments are read in order, and the first one that is either help or unknown decides: help
    // prints and exits 0, while an unknown argument exits 2, even when a help flag comes later.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: 7segment-ports\n"
                "List the machine's parallel ports: device, base addresses, modes, owner group,\n"
                "and whether this user can open and claim each now (the check claims a free\n"
                "port for a moment), with the cause and what to do when not. Then where\n"
                "7segment's lpt1 (0x378) and lpt2 (0x278) go, as LPTDLL_PORTS and the\n"
                "automatic choice map them, and which backend LPTDLL_BACKEND gives each.\n"
                "\n"
                "  -h, --help   show this help and exit\n");
            return 0;
        }
        std::fprintf(stderr, "7segment-ports: unknown argument '%s'; see --help\n", argv[i]);
        return 2;
    }
    // {} gives the default PpdevPaths, with the real /proc, /dev and sysfs roots and the real
    // system calls; an unset variable reaches describePorts as null.
    std::fputs(
        lpt::describePorts({}, std::getenv("LPTDLL_BACKEND"), std::getenv("LPTDLL_PORTS")).c_str(),
        stdout);
    return 0;
}
