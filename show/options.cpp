// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "options.h"

#include "getoptargs.h"
#include "portnames.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <getopt.h>

namespace show {

const char *const HelpText =
    "Usage: 7segment-show [OPTION]... NUMBER\n"
    "  or:  7segment-show [OPTION]... -\n"
    "  or:  7segment-show [OPTION]... --clock[=hhmm|mmss]\n"
    "  or:  7segment-show [--port PORT] [--delay MS] --test [--step SECONDS]\n"
    "Show a number on the seven-segment display board behind a parallel port (or\n"
    "on twelve GPIO lines, or an FTDI chip's, where LPTDLL_PORTS maps it there).\n"
    "\n"
    "NUMBER is an integer from -999 to 9999, shown right-aligned. With - (or no\n"
    "NUMBER while standard input is not a terminal) each line read from standard\n"
    "input holds the next number to show.\n"
    "\n"
    "  --zero-pad         fill the positions in front with zeros (0042), not blanks\n"
    "  --clock[=FACE]     show the local time: hhmm (hours and minutes, the default)\n"
    "                     or mmss (minutes and seconds)\n"
    "  --exit-at-eof      with -, end at the end of the input instead of showing the\n"
    "                     last number until interrupted\n"
    "  --test             the wiring test: light each segment a to g alone at each\n"
    "                     position, then all seven at each, then 8888, saying on\n"
    "                     standard output what should be lit; then dark, and end\n"
    "  --step SECONDS     how long each step of --test lasts (default 0.5)\n"
    "  --port PORT        lpt1, lpt2, 0x378 or 0x278 (default lpt1)\n"
    "  --delay MS         strobe delay in milliseconds, 0 to 99 (default 1)\n"
    "  --for SECONDS      stop after this long (decimals allowed)\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "SIGTERM, SIGINT, SIGHUP and the other signals that end programs end it after\n"
    "the current write cycle, with the display dark.\n"
    "The driver's LPTDLL_BACKEND chooses how the port is reached, and LPTDLL_PORTS\n"
    "maps lpt1 and lpt2 onto the machine's ports (a PCI card), GPIO lines (gpio) or\n"
    "an FTDI chip (ftdi); see 7segment(1).\n"
    "Exit status: 0 when it ended as asked, 1 when the input ended before any number\n"
    "(unless --exit-at-eof or --for) or the driver can never reach the port, 2 for a\n"
    "bad option or value.\n";

namespace {

// Only one or two plain digits pass, which bounds the delay to 0 through 99: "7" gives 7, while
// "099" (three characters) and "-1" (a minus is not a digit) are refused, so std::stoi below can
// neither throw nor overflow.
std::optional<uint8_t> parseDelay(const std::string &text)
{
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    return static_cast<uint8_t>(std::stoi(text));
}

// About 31 years: far beyond any use, and well inside the clock's range.
constexpr double MaxForSeconds = 1e9;

// The character check alone would let "1.2.3" or "1e" through; strtod then stops early and the end
// check refuses them. With the first character a digit or '.', a sign, "inf" and "nan" never get
// this far.
std::optional<double> parseSeconds(const std::string &text)
{
    // Decimal, with an exponent if wanted ("1e-3"): no sign in front, no hex,
    // no "inf" or "nan".
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != text.npos ||
        !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
        return std::nullopt;
    char *end = nullptr;
    // Cleared first so that a value left in errno by an earlier call is not taken for an error of
    // this one.
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    // ERANGE is let through: "1e999" comes back infinite, and each caller refuses that with its
    // own message about the range.
    if (*end != '\0' || (errno != 0 && errno != ERANGE))
        return std::nullopt;
    return seconds;
}

// A leading minus followed by a digit is a negative NUMBER, not an option.
bool looksNumeric(const std::string &arg)
{
    // "-42" is true; "-" is false (too short) and "--port" or "-x" are false (no digit after the
    // minus).
    return arg.size() > 1 && arg[0] == '-' && std::isdigit(static_cast<unsigned char>(arg[1]));
}

} // namespace

namespace {

// Starting at 1 keeps every id apart from 'h', 'V', ':' and '?', which getopt_long also returns
// through the same switch.
enum OptionId { ZeroPad = 1, ExitAtEof, Clock, Test, Step, Port, Delay, For };

// What an option that needs a value and came without one is told.
std::string missingValue(int option, const std::string &word)
{
    // The option is the id getopt_long left in optopt; the default covers any other id, naming the
    // word as it was typed.
    switch (option) {
    case Port:
        return "--port needs a value: lpt1, lpt2, 0x378 or 0x278";
    case Delay:
        return "--delay needs a value from 0 to 99 (milliseconds)";
    case For:
        return "--for needs a number of seconds";
    case Step:
        return "--step needs a number of seconds";
    default:
        return word + " needs a value";
    }
}

// What the mode options gave, for the choice of what to show.
struct Mode {
    bool clock = false;
    bool test = false;
    std::optional<double> step;
};

// What the operands and the mode make of the run: the source, or why not.
std::optional<std::string> chooseSource(Options &o, const std::vector<std::string> &operands,
                                        const Mode &mode, bool stdinIsTerminal)
{
    // Only the first two operands are named in the message, however many there are.
    if (operands.size() > 1)
        return std::string("one NUMBER at most (got '" + operands[0] + "' and '" + operands[1] +
                           "')");
    if (mode.step && !mode.test)
        return std::string("--step is for the wiring test (--test)");
    if (mode.test) {
        // The test lights fixed patterns, so each of these would be silently ignored; refusing
        // them tells the user instead.
        if (!operands.empty() || mode.clock || o.forSeconds || o.exitAtEof || o.zeroPad)
            return std::string(
                "--test lights each segment in turn; it takes no NUMBER, -, --clock, "
                "--for, --exit-at-eof or --zero-pad");
        o.source = Options::Source::WiringTest;
        // Without --step the default of 0.5 seconds in Options stays.
        o.stepSeconds = mode.step.value_or(o.stepSeconds);
        return std::nullopt;
    }
    if (mode.clock) {
        if (!operands.empty())
            return std::string("--clock shows the time; it takes no NUMBER or -");
        o.source = Options::Source::Clock;
    } else if (operands.empty()) {
        // At a terminal, reading lines would wait on the keyboard, so no operand is a usage error
        // there; piped input is read line by line.
        if (stdinIsTerminal)
            return std::string("nothing to show: give a NUMBER, - to read numbers from standard "
                               "input, or --clock");
        o.source = Options::Source::Lines;
    } else if (operands[0] == "-") {
        // An explicit "-" reads lines even at a terminal.
        o.source = Options::Source::Lines;
    } else {
        const auto number = parseValue(operands[0]);
        if (!number)
            return std::string("'" + operands[0] + "' is not an integer from -999 to 9999");
        o.source = Options::Source::Number;
        o.value = *number;
    }
    // Checked after the source is chosen, so it refuses --clock and a NUMBER alike; with --test it
    // was refused above.
    if (o.exitAtEof && o.source != Options::Source::Lines)
        return std::string("--exit-at-eof is for reading numbers from standard input (-)");
    return std::nullopt;
}

// An option that sets the mode or takes a value: its value taken into the
// options, or why it will not do.
std::optional<std::string> takeOption(int option, bool given, const std::string &value, Options &o,
                                      Mode &mode)
{
    // A repeated option sets its field again, so the last one given wins.
    switch (option) {
    case Clock:
        mode.clock = true;
        // The face is an optional argument, so only "--clock=mmss" gives a value here; in "--clock
        // mmss" the word becomes an operand and chooseSource refuses it.
        if (!given || value == "hhmm")
            o.face = ClockFace::HoursMinutes;
        else if (value == "mmss")
            o.face = ClockFace::MinutesSeconds;
        else
            return std::string("unknown clock face '" + value + "'; use hhmm or mmss");
        return std::nullopt;
    case Test:
        mode.test = true;
        return std::nullopt;
    case Step: {
        const auto seconds = parseSeconds(value);
        // The step must lie in (0, 3600]: "0" and "1e4" are refused, "3600" and ".25" pass.
        if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds > 3600)
            return std::string("step '" + value +
                               "' is not a number of seconds above 0, up to 3600");
        mode.step = seconds;
        return std::nullopt;
    }
    case Port: {
        const auto base = lpt::parseLegacyPort(value);
        if (!base)
            return std::string("unknown port '" + value + "'; use " + lpt::LegacyPortNames);
        o.base = *base;
        return std::nullopt;
    }
    case Delay: {
        const auto delay = parseDelay(value);
        if (!delay)
            return std::string("delay '" + value +
                               "' is not a number of milliseconds from 0 to 99");
        o.delay = *delay;
        return std::nullopt;
    }
    case For: {
        const auto seconds = parseSeconds(value);
        if (!seconds)
            return std::string("'" + value + "' is not a number of seconds");
        // "1e9" passes and "1e10" is refused; an overflowing "1e999" is infinite and is refused
        // here too. No sign can reach this point, so negative lengths never occur, but 0 does
        // pass.
        if (!std::isfinite(*seconds) || *seconds > MaxForSeconds)
            return std::string("--for " + value + " is longer than the longest it takes, " +
                               std::to_string(static_cast<long>(MaxForSeconds)) + " seconds");
        o.forSeconds = seconds;
        return std::nullopt;
    }
    default:
        // Unreachable from parseOptions, which passes only the ids listed above.
        return std::nullopt;
    }
}

} // namespace

// Options are taken in the order given, and a bad one ends the parse at once; operands and the
// mode are judged only after every option is in.
ParseResult parseOptions(const std::vector<std::string> &args, bool stdinIsTerminal)
{
    ParseResult result;
    Options &o = result.options;
    // Returns a copy of the result marked Usage, so each error path is a single return.
    const auto usage = [&](std::string error) {
        result.action = ParseResult::Action::Usage;
        result.error = std::move(error);
        return result;
    };
    std::vector<std::string> operands;
    Mode mode;

    // getopt_long would take a negative NUMBER (-42) for options: such words
    // stand in as placeholders that cannot be options, and come back as they
    // were, as operands or as an option's value (--delay -1).
    std::vector<std::string> words;
    for (const std::string &arg : args)
        words.push_back(looksNumeric(arg) ? "\x01" + arg : arg);
    const auto restored = [](const char *word) {
        return std::string(word[0] == '\x01' ? word + 1 : word);
    };
    const option options[] = {{"zero-pad", no_argument, nullptr, ZeroPad},
                              {"exit-at-eof", no_argument, nullptr, ExitAtEof},
                              {"clock", optional_argument, nullptr, Clock},
                              {"test", no_argument, nullptr, Test},
                              {"step", required_argument, nullptr, Step},
                              {"port", required_argument, nullptr, Port},
                              {"delay", required_argument, nullptr, Delay},
                              {"for", required_argument, nullptr, For},
                              {"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, 'V'},
                              {nullptr, 0, nullptr, 0}};
    rt::GetoptArgs line("7segment-show", words);
    // The leading ':' makes getopt_long return ':' for a missing value, not '?', and keep its own
    // messages quiet. By default GNU getopt moves operands behind the options, so "42 --zero-pad"
    // works too.
    for (int c; (c = getopt_long(line.argc(), line.argv(), ":hV", options, nullptr)) != -1;) {
        const std::string value = optarg ? restored(optarg) : std::string();
        switch (c) {
        // Help and Version win only over later words: "--help --bogus" prints help, but "--bogus
        // --help" is a usage error.
        case 'h':
            result.action = ParseResult::Action::Help;
            return result;
        case 'V':
            result.action = ParseResult::Action::Version;
            return result;
        case ZeroPad:
            o.zeroPad = true;
            break;
        case ExitAtEof:
            o.exitAtEof = true;
            break;
        case Clock:
        case Test:
        case Step:
        case Port:
        case Delay:
        case For:
            if (auto error = takeOption(c, optarg != nullptr, value, o, mode))
                return usage(std::move(*error));
            break;
        case ':':
            return usage(missingValue(optopt, restored(line.lastWord())));
        default:
            return usage("unknown option '" + restored(line.lastWord()) + "'");
        }
    }
    // After the loop, optind points at the first operand in the reordered words.
    for (int i = optind; i < line.argc(); ++i)
        operands.push_back(restored(line.argv()[i]));

    if (auto error = chooseSource(o, operands, mode, stdinIsTerminal))
        return usage(std::move(*error));
    return result;
}

} // namespace show
