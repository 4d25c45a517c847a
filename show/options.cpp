#include "options.h"

#include "portnames.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace show {

const char *const HelpText =
    "Usage: 7segment-show [OPTION]... NUMBER\n"
    "  or:  7segment-show [OPTION]... -\n"
    "  or:  7segment-show [OPTION]... --clock[=hhmm|mmss]\n"
    "  or:  7segment-show [--port PORT] [--delay MS] --test [--step SECONDS]\n"
    "Show a number on the seven-segment display board behind a parallel port.\n"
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
    "  --version          show the version and exit\n"
    "\n"
    "SIGINT and SIGTERM end it after the current refresh pass, with the display dark.\n"
    "The driver's LPTDLL_BACKEND chooses how the port is reached, and LPTDLL_PORTS\n"
    "maps lpt1 and lpt2 onto the machine's ports (a PCI card); see 7segment(1).\n"
    "Exit status: 0 when it ended as asked, 2 for a bad option or value.\n";

namespace {

std::optional<uint8_t> parseDelay(const std::string &text)
{
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    return static_cast<uint8_t>(std::stoi(text));
}

// About 31 years: far beyond any use, and well inside the clock's range.
constexpr double MaxForSeconds = 1e9;

std::optional<double> parseSeconds(const std::string &text)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != text.npos)
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    if (*end != '\0' || (errno != 0 && errno != ERANGE))
        return std::nullopt;
    return seconds;
}

// A leading minus followed by a digit is a negative NUMBER, not an option.
bool looksNumeric(const std::string &arg)
{
    return arg.size() > 1 && arg[0] == '-' && std::isdigit(static_cast<unsigned char>(arg[1]));
}

} // namespace

ParseResult parseOptions(const std::vector<std::string> &args, bool stdinIsTerminal)
{
    ParseResult result;
    Options &o = result.options;
    const auto usage = [&](std::string error) {
        result.action = ParseResult::Action::Usage;
        result.error = std::move(error);
        return result;
    };
    std::vector<std::string> operands;
    bool clock = false;
    bool test = false;
    std::optional<double> step;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg == "-" || looksNumeric(arg) || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != arg.npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        const auto flag = [&] { return !inlineValue; };
        if ((name == "-h" || name == "--help") && flag()) {
            result.action = ParseResult::Action::Help;
            return result;
        }
        if (name == "--version" && flag()) {
            result.action = ParseResult::Action::Version;
            return result;
        }
        if (name == "--zero-pad" && flag()) {
            o.zeroPad = true;
        } else if (name == "--exit-at-eof" && flag()) {
            o.exitAtEof = true;
        } else if (name == "--clock") {
            clock = true;
            if (!inlineValue || *inlineValue == "hhmm")
                o.face = ClockFace::HoursMinutes;
            else if (*inlineValue == "mmss")
                o.face = ClockFace::MinutesSeconds;
            else
                return usage("unknown clock face '" + *inlineValue + "'; use hhmm or mmss");
        } else if (name == "--test" && flag()) {
            test = true;
        } else if (name == "--step") {
            const auto text = value();
            if (!text)
                return usage("--step needs a number of seconds");
            const auto seconds = parseSeconds(*text);
            if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds > 3600)
                return usage("step '" + *text + "' is not a number of seconds above 0, up to 3600");
            step = seconds;
        } else if (name == "--port") {
            const auto text = value();
            if (!text)
                return usage("--port needs a value: lpt1, lpt2, 0x378 or 0x278");
            const auto base = lpt::parseLegacyPort(*text);
            if (!base)
                return usage("unknown port '" + *text + "'; use lpt1, lpt2, 0x378 or 0x278");
            o.base = *base;
        } else if (name == "--delay") {
            const auto text = value();
            if (!text)
                return usage("--delay needs a value from 0 to 99 (milliseconds)");
            const auto delay = parseDelay(*text);
            if (!delay)
                return usage("delay '" + *text + "' is not a number of milliseconds from 0 to 99");
            o.delay = *delay;
        } else if (name == "--for") {
            const auto text = value();
            if (!text)
                return usage("--for needs a number of seconds");
            const auto seconds = parseSeconds(*text);
            if (!seconds)
                return usage("'" + *text + "' is not a number of seconds");
            if (!std::isfinite(*seconds) || *seconds > MaxForSeconds)
                return usage("--for " + *text + " is longer than the longest it takes, " +
                             std::to_string(static_cast<long>(MaxForSeconds)) + " seconds");
            o.forSeconds = seconds;
        } else {
            return usage("unknown option '" + arg + "'");
        }
    }

    if (operands.size() > 1)
        return usage("one NUMBER at most (got '" + operands[0] + "' and '" + operands[1] + "')");
    if (step && !test)
        return usage("--step is for the wiring test (--test)");
    if (test) {
        if (!operands.empty() || clock || o.forSeconds || o.exitAtEof || o.zeroPad)
            return usage("--test lights each segment in turn; it takes no NUMBER, -, --clock, "
                         "--for, --exit-at-eof or --zero-pad");
        o.source = Options::Source::WiringTest;
        o.stepSeconds = step.value_or(o.stepSeconds);
        return result;
    }
    if (clock) {
        if (!operands.empty())
            return usage("--clock shows the time; it takes no NUMBER or -");
        o.source = Options::Source::Clock;
    } else if (operands.empty()) {
        if (stdinIsTerminal)
            return usage("nothing to show: give a NUMBER, - to read numbers from standard "
                         "input, or --clock");
        o.source = Options::Source::Lines;
    } else if (operands[0] == "-") {
        o.source = Options::Source::Lines;
    } else {
        const auto number = parseValue(operands[0]);
        if (!number)
            return usage("'" + operands[0] + "' is not an integer from -999 to 9999");
        o.source = Options::Source::Number;
        o.value = *number;
    }
    if (o.exitAtEof && o.source != Options::Source::Lines)
        return usage("--exit-at-eof is for reading numbers from standard input (-)");
    return result;
}

} // namespace show
