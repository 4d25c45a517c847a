#include "options.h"

#include "portnames.h"
#include "vcdtrace.h"

#include <getopt.h>

namespace vboard {

const char *const BoardHelpText =
    "Usage: 7segment-board [OPTION]...\n"
    "A virtual seven-segment display board behind a parallel port, for 7segment and\n"
    "7segment-show: their driver sends it every port write when the machine has no\n"
    "parallel port at the address (or LPTDLL_BACKEND=virtual), and it shows what the\n"
    "board would show.\n"
    "\n"
    "  --port PORT          lpt1, lpt2, 0x378 or 0x278 (default lpt1)\n"
    "  --headless           run without a window\n"
    "  --log                print each register write, and once a second what the\n"
    "                       board shows\n"
    "  --screenshot FILE    on quitting, save the window as it was to this PNG file\n"
    "  --trace FILE.vcd     write every line's changes to this Value Change Dump\n"
    "                       (GTKWave, PulseView, sigrok)\n"
    "  --trace-limit SIZE   close the trace, whole, at this size (default 256M;\n"
    "                       K, M and G allowed); only with --trace\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "SIGINT and SIGTERM end it cleanly and remove its socket.\n"
    "Exit status: 0 when stopped, 1 when it could not listen or find a display,\n"
    "2 for a bad option or value.\n";

BoardOptions parseBoardOptions(const std::vector<std::string> &args)
{
    BoardOptions o;
    const auto usage = [&](std::string error) {
        o.action = BoardOptions::Action::Usage;
        o.error = std::move(error);
        return o;
    };
    std::vector<std::string> copies{"7segment-board"};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    enum { Port = 1, Headless, Log, Screenshot, Trace, TraceLimit };
    const option options[] = {{"port", required_argument, nullptr, Port},
                              {"headless", no_argument, nullptr, Headless},
                              {"log", no_argument, nullptr, Log},
                              {"screenshot", required_argument, nullptr, Screenshot},
                              {"trace", required_argument, nullptr, Trace},
                              {"trace-limit", required_argument, nullptr, TraceLimit},
                              {"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, 'V'},
                              {nullptr, 0, nullptr, 0}};
    std::string limit;
    bool limitGiven = false;
    opterr = 0;
    optind = 0; // afresh, and GNU getopt's own state too
    const int argc = static_cast<int>(copies.size());
    for (int c; (c = getopt_long(argc, argv.data(), "+:hV", options, nullptr)) != -1;) {
        switch (c) {
        case 'h':
            o.action = BoardOptions::Action::Help;
            return o;
        case 'V':
            o.action = BoardOptions::Action::Version;
            return o;
        case Port: {
            const auto base = lpt::parseLegacyPort(optarg);
            if (!base)
                return usage(std::string("unknown port '") + optarg + "'; use " +
                             lpt::LegacyPortNames);
            o.base = *base;
            break;
        }
        case Headless:
            o.headless = true;
            break;
        case Log:
            o.log = true;
            break;
        case Screenshot:
            o.screenshot = optarg;
            break;
        case Trace:
            o.trace = optarg;
            break;
        case TraceLimit:
            limit = optarg;
            limitGiven = true;
            break;
        case ':':
            return usage(std::string(argv[optind - 1]) + " needs a value");
        default:
            return usage(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    if (optind < argc)
        return usage(std::string("unknown argument '") + argv[optind] + "'");
    if (!o.screenshot.empty() && o.headless)
        return usage("--screenshot saves the window; it cannot go with --headless");
    if (limitGiven && o.trace.empty())
        return usage("--trace-limit is for a trace (--trace)");
    const auto size = VcdTrace::parseSize(limitGiven ? limit : "256M");
    if (!size)
        return usage("trace limit '" + limit +
                     "' is no size (a number of bytes, or with K, M or G)");
    o.traceLimit = *size;
    return o;
}

} // namespace vboard
