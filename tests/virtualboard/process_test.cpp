// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The driver's virtual backend against a real 7segment-board, across processes.
#include "boardview.h"
#include "process.h"
#include "scratchdir.h"

#include "wiresocket.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class AcrossProcesses : public ::testing::Test {
protected:
    std::vector<std::string> env() const
    {
        return {"XDG_RUNTIME_DIR=" + m_runtime.string(), "LPTDLL_BACKEND=virtual",
                "QT_QPA_PLATFORM=offscreen"};
    }
    fs::path socket() const { return boardSocket(m_runtime); }

    // A headless board with these options more, listening when it returns.
    std::unique_ptr<Process> startBoard(std::vector<std::string> options = {"--log"},
                                        const char *log = "board.log")
    {
        options.insert(options.begin(), {BOARD_PATH, "--headless"});
        StartedBoard board = ::startBoard(options, env(), m_runtime, m_runtime / log);
        EXPECT_TRUE(board.listening) << board.process->output();
        return std::move(board.process);
    }

    std::unique_ptr<Process> client(const char *digits, const char *seconds)
    {
        return std::make_unique<Process>(
            std::vector<std::string>{CLIENT_PATH, digits, seconds, "1"}, env(),
            m_runtime / "client.log");
    }

    static long number(const std::string &text, const char *pattern)
    {
        std::smatch match;
        if (!std::regex_search(text, match, std::regex(pattern)))
            return -1;
        return std::stol(match[1]);
    }

    ScratchDir m_scratch{"vboard-test"};
    const fs::path &m_runtime = m_scratch.path();
};

TEST_F(AcrossProcesses, BoardShowsWhatTheDriverSends)
{
    auto board = startBoard();
    auto program = client("1234", "2.5");
    ASSERT_EQ(program->wait(), 0) << program->output();
    const long sent = number(program->output(), "sent (\\d+) writes");
    std::this_thread::sleep_for(1200ms); // one more status line after the last pass
    board->signal(SIGTERM);
    ASSERT_EQ(board->wait(), 0);

    const std::string log = board->output();
    EXPECT_NE(log.find("write register 3 = 0x80 at "), std::string::npos) << log;
    EXPECT_NE(log.find("write register 0 = 0x06 at "), std::string::npos);
    EXPECT_NE(log.find("write register 1 = 0x03 at "), std::string::npos);
    EXPECT_TRUE(std::regex_search(log, std::regex("shows \"1234\" configured, \\d+ passes/s")))
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    // No write is lost while the board runs.
    const long received = number(log, "received (\\d+) writes");
    const long lost = number(log, "lost (\\d+) writes\\n$");
    EXPECT_EQ(received, sent);
    EXPECT_EQ(lost, 0);
    EXPECT_FALSE(fs::exists(socket())) << "the board removes its socket";
}

// What D2 is to the board is its option: a strobe that rises while D2 is 0
// latches on a board that ignores D2 (register 3 with 0 here, as after a line
// backend's take), and on no other.
TEST_F(AcrossProcesses, TheBoardReadsD2AsItIsTold)
{
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "--d2 ignored" : "by default");
        auto board = startBoard(ignored ? std::vector<std::string>{"--log", "--d2", "ignored"}
                                        : std::vector<std::string>{"--log"});
        Process program({CLIENT_PATH, "1234", "0.3", "1", "unselected"}, env(),
                        m_runtime / "client.log");
        ASSERT_EQ(program.wait(), 0) << program.output();
        board->signal(SIGTERM);
        ASSERT_EQ(board->wait(), 0);
        const std::string log = board->output();
        const auto first = log.find("write register ");
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.substr(first, 26),
                  ignored ? "write register 3 = 0x00 at" : "write register 3 = 0x80 at")
            << log;
        EXPECT_NE(log.find("write register 3 = 0x80 at "), std::string::npos) << log;
    }
}

TEST_F(AcrossProcesses, SecondBoardOnThePortIsRefused)
{
    auto board = startBoard();
    Process second({BOARD_PATH, "--headless"}, env(), m_runtime / "second.log");
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.output().find("another 7segment-board is already listening"),
              std::string::npos)
        << second.output();
    EXPECT_TRUE(fs::exists(socket())) << "the first board keeps its socket";
    board->signal(SIGINT);
    EXPECT_EQ(board->wait(), 0);
}

TEST_F(AcrossProcesses, StalledBoardTakesWhatWaitedForIt)
{
    auto board = startBoard();
    auto program = client("1234", "3");
    std::this_thread::sleep_for(500ms);
    board->signal(SIGSTOP);
    std::this_thread::sleep_for(1000ms);
    board->signal(SIGCONT);
    // The program never waits on the board: it runs its three seconds and ends.
    ASSERT_EQ(program->wait(10s), 0) << program->output();
    const long sent = number(program->output(), "sent (\\d+) writes");
    std::this_thread::sleep_for(1200ms);
    board->signal(SIGTERM);
    ASSERT_EQ(board->wait(), 0);

    // A second's writes wait in the ring for the board to come back.
    const std::string log = board->output();
    const long received = number(log, "received (\\d+) writes");
    const long lost = number(log, "lost (\\d+) writes\\n$");
    EXPECT_EQ(received, sent);
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(std::regex_search(log, std::regex("shows \"1234\" configured, \\d+ passes/s")));
}

// The driver tells the board routines that the port was reached anew, and the
// next pass begins with the configuration write the board missed.
TEST_F(AcrossProcesses, BoardStartedLateGetsTheConfigurationItMissed)
{
    auto program = client("1234", "2.5");
    std::this_thread::sleep_for(300ms);
    auto board = startBoard();
    ASSERT_EQ(program->wait(), 0);
    board->signal(SIGTERM);
    ASSERT_EQ(board->wait(), 0);
    const std::string log = board->output();
    const auto configured = log.find("write register 3 = 0x80");
    ASSERT_NE(configured, std::string::npos) << log.substr(0, 500);
    // Before it, at most the rest of the pass the board came upon.
    const std::string before = log.substr(0, configured);
    EXPECT_LE(std::count(before.begin(), before.end(), '\n'), 13) << before;
    EXPECT_NE(log.find("shows \"1234\" configured"), std::string::npos) << log.substr(0, 500);
}

// A board no program has written to has missed nothing: it says nothing of
// a configuration.
TEST_F(AcrossProcesses, IdleBoardSaysNothingOfAConfiguration)
{
    auto board = startBoard({}, "idle.log");
    std::this_thread::sleep_for(1200ms); // the check runs every half second
    board->signal(SIGTERM);
    ASSERT_EQ(board->wait(), 0);
    EXPECT_EQ(board->output().find("not configured"), std::string::npos) << board->output();
}

// The three programs' command lines alike: --help and -h, --version and -V,
// one wording of a usage error with status 2, and output that could not be
// written (a full disk) is no success.
TEST_F(AcrossProcesses, EveryProgramsCommandLineIsOfOneForm)
{
    for (const std::string program : {PORTS_PATH, SHOW_PATH, BOARD_PATH}) {
        const std::string name = std::filesystem::path(program).filename();
        const std::string tryHelp = "Try '" + name + " --help' for more information.";
        const struct {
            std::vector<std::string> args;
            int status;
            std::string says;
        } cases[] = {
            {{program, "--help"}, 0, "Usage: " + name},
            {{program, "-h"}, 0, "Usage: " + name},
            {{program, "--version"}, 0, name + " 1."},
            {{program, "-V"}, 0, name + " 1."},
            {{program, "--bogus"}, 2, name + ": unknown option '--bogus'\n" + tryHelp},
            {{program, "--port"}, 2, name + ": --port needs a value"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(name + " " + c.args[1]);
            Process run(c.args, env(), m_runtime / "chrome.log");
            EXPECT_EQ(run.wait(), c.status);
            EXPECT_NE(run.output().find(c.says), std::string::npos) << run.output();
        }
        for (const char *option : {"--help", "--version"}) {
            SCOPED_TRACE(name + " " + option + " >/dev/full");
            const Finished full = runShell("{ " + program + " " + option + " >/dev/full; }");
            EXPECT_EQ(full.status, 1);
            EXPECT_NE(full.output.find(name + ": cannot write to standard output: No space left "
                                              "on device"),
                      std::string::npos)
                << full.output;
        }
    }
    Process extra({PORTS_PATH, "extra"}, env(), m_runtime / "chrome.log");
    EXPECT_EQ(extra.wait(), 2);
    EXPECT_NE(extra.output().find("7segment-ports: unknown argument 'extra'"), std::string::npos);
}

// The finder names the board that listens, and says 1 while lpt2 reaches nothing.
TEST_F(AcrossProcesses, PortsFinderNamesTheListeningBoard)
{
    auto board = startBoard();
    std::vector<std::string> environment = env();
    environment.emplace_back("LPTDLL_BACKEND=virtual");
    Process ports({PORTS_PATH}, environment, m_runtime / "ports.log");
    EXPECT_EQ(ports.wait(), 1);
    const std::string said = ports.output();
    EXPECT_NE(said.find("lpt1 (0x378): "), std::string::npos) << said;
    EXPECT_NE(said.find("; backend virtual (as LPTDLL_BACKEND says): a board listens on " +
                        socket().string() + " (7segment-board, process "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("no board listens on " + (m_runtime / "7segment" / "0x278.sock").string() +
                        " now (start 7segment-board --port lpt2)"),
              std::string::npos)
        << said;
    board->signal(SIGTERM);
    EXPECT_EQ(board->wait(), 0);
}

std::size_t countOf(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// --keep writes the map into the user's settings file only where it reaches
// something now, and every later program finds it there.
TEST_F(AcrossProcesses, PortsFinderKeepsAMapThatReachesSomething)
{
    auto board = startBoard();
    std::vector<std::string> environment = env();
    environment.push_back("XDG_CONFIG_HOME=" + (m_runtime / "config").string());
    const fs::path file = m_runtime / "config" / "7segment" / "ports.conf";
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), PORTS_PATH);
        Process ports(args, environment, m_runtime / "keep.log");
        const int status = ports.wait();
        return std::pair(status, ports.output());
    };
    const auto [unreached, refusal] = run({"--keep", "lpt2=0x2bc"});
    EXPECT_EQ(unreached, 1);
    EXPECT_NE(refusal.find("7segment-ports: 'lpt2=0x2bc' is not kept: lpt2 (0x278): backend "
                           "virtual (as LPTDLL_BACKEND says): no board listens on "),
              std::string::npos)
        << refusal;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(run({"--keep", "lpt1=nowhere"}).first, 2);
    EXPECT_EQ(run({"--keep", "lpt1=gpio:chip\nbackend = none:0-11"}).first, 2)
        << "a line of its own in the file";

    const auto [kept, said] = run({"--keep", "lpt1=0x3bc"});
    EXPECT_EQ(kept, 0) << said;
    EXPECT_EQ(said, "lpt1 = 0x3bc kept in " + file.string() + "\n");
    std::ifstream in(file);
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "lpt1 = 0x3bc");
    const auto [status, listed] = run({});
    EXPECT_NE(listed.find("lpt1 (0x378): no port of this machine (mapped to 0x3BC by " +
                          file.string() + "); backend virtual"),
              std::string::npos)
        << listed;
}

// However many stop signals arrive, up to the moment it exits, 7segment-show
// ends its pass and exits with 0.
TEST_F(AcrossProcesses, ShowEndsWithZeroUnderAStormOfSignals)
{
    auto board = startBoard();
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        const std::size_t configured = countOf(board->output(), "write register 3 = 0x80");
        Process show({SHOW_PATH, "1234", "--for", "30"}, env(), m_runtime / "show.log");
        // Its handlers are in place before its configuration write reaches the board.
        for (int i = 0;
             i < 1000 && countOf(board->output(), "write register 3 = 0x80") == configured; ++i)
            std::this_thread::sleep_for(10ms);
        int status = -1;
        for (int i = 0; i < 20000 && status < 0; ++i) {
            show.signal(i % 2 ? SIGINT : SIGTERM);
            status = show.wait(0ms);
        }
        if (status < 0)
            status = show.wait();
        EXPECT_EQ(status, 0) << show.output();
    }
    board->signal(SIGTERM);
    EXPECT_EQ(board->wait(), 0);
}

// Standard input closed: the driver's connection must not land on descriptor
// 0 and be read as input; the program reads end of input and ends.
TEST_F(AcrossProcesses, ShowWithStandardInputClosedReadsEndOfInput)
{
    auto board = startBoard();
    Process show({SHOW_PATH, "--exit-at-eof", "-"}, env(), m_runtime / "show.log", "");
    EXPECT_EQ(show.wait(10s), 0) << show.output();
    board->signal(SIGTERM);
    EXPECT_EQ(board->wait(), 0);
}

// A trace that cannot be written says so once, and the board goes on.
// A log on a full disk is said as that, not as a reader too slow.
TEST_F(AcrossProcesses, ALogThatCannotBeWrittenSaysWhy)
{
    StartedBoard board = ::startBoard(
        {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", BOARD_PATH, "--headless", "--log"},
        env(), m_runtime, m_runtime / "board.log");
    ASSERT_TRUE(board.listening) << board.process->output();
    auto program = client("1234", "0.5");
    ASSERT_EQ(program->wait(), 0) << program->output();
    board.process->signal(SIGTERM);
    EXPECT_EQ(board.process->wait(), 0);
    const std::string said = board.process->output();
    EXPECT_NE(said.find("log lines dropped: writing standard output failed (No space left on "
                        "device)"),
              std::string::npos)
        << said;
}

TEST_F(AcrossProcesses, TraceThatCannotBeWrittenIsSaidOnce)
{
    auto board = startBoard({"--trace", "/dev/full"});
    auto program = client("1234", "0.5");
    ASSERT_EQ(program->wait(), 0) << program->output();
    board->signal(SIGTERM);
    ASSERT_EQ(board->wait(), 0);
    const std::string log = board->output();
    const std::string said = "7segment-board: cannot write the trace /dev/full: No space left on "
                             "device; the trace stops there";
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said), log.rfind(said)) << "once";
    EXPECT_NE(log.find("received "), std::string::npos) << log;
}

// The register writes a board's log lists, in order.
std::vector<vboard::RegisterWrite> loggedWrites(const std::string &log)
{
    std::vector<vboard::RegisterWrite> writes;
    const std::regex line("write register (\\d) = 0x([0-9A-F]{2}) at ");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it)
        writes.push_back({static_cast<uint8_t>(std::stoi((*it)[1])),
                          static_cast<uint8_t>(std::stoi((*it)[2], nullptr, 16))});
    return writes;
}

TEST_F(AcrossProcesses, ShowProgramLightsTheNumberItReads)
{
    auto board = startBoard();
    const fs::path input = m_runtime / "numbers.txt";
    std::ofstream(input) << "1234\n";
    Process show({SHOW_PATH, "-", "--for", "1.5"}, env(), m_runtime / "show.log", input);
    ASSERT_EQ(show.wait(), 0) << show.output();
    board->signal(SIGTERM);
    ASSERT_EQ(board->wait(), 0);

    const auto writes = loggedWrites(board->output());
    ASSERT_FALSE(writes.empty()) << board->output();
    EXPECT_EQ(writes.front(), (vboard::RegisterWrite{3, 0x80})) << "configured first";
    const auto passes = fake::passesShown(writes);
    EXPECT_GE(std::count(passes.begin(), passes.end(), "1234"), 20) << passes.size();
    EXPECT_EQ(writes.back(), (vboard::RegisterWrite{0, 0})) << "left dark";
    EXPECT_EQ(show.output(), "");
}

TEST_F(AcrossProcesses, TraceIsWholeAfterSigterm)
{
    const fs::path trace = m_runtime / "board.vcd";
    auto board = startBoard({"--trace", trace.string()});
    auto program = client("1234", "0.5");
    ASSERT_EQ(program->wait(), 0) << program->output();
    board->signal(SIGTERM);
    ASSERT_EQ(board->wait(), 0) << board->output();

    std::ifstream in(trace);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("$comment\n   lpt1 0x378\n$end"), std::string::npos);
    EXPECT_NE(text.find("$enddefinitions $end"), std::string::npos);
    ASSERT_GT(text.size(), 2u);
    EXPECT_EQ(text.back(), '\n');
    const auto lastLine = text.rfind('\n', text.size() - 2);
    EXPECT_EQ(text[lastLine + 1], '#') << "it ends with the time the board stopped";
}

} // namespace

namespace {

// The signals a user or the system sends to end a program end 7segment-show
// as SIGTERM does: after its pass, with 0, the display dark; SIGPIPE and
// SIGXFSZ end nothing. The window ends on them as on a close, and goes on
// through SIGPIPE and SIGXFSZ too.
TEST_F(AcrossProcesses, EndingSignalsEndCleanlyAndWriteSignalsEndNothing)
{
    auto board = startBoard();
    const auto configured = [&](std::size_t before) {
        for (int i = 0; i < 1000 && countOf(board->output(), "write register 3 = 0x80") == before;
             ++i)
            std::this_thread::sleep_for(10ms);
        return countOf(board->output(), "write register 3 = 0x80") > before;
    };
    for (const int signal : {SIGTERM, SIGHUP, SIGUSR1, SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(std::string("the window, ") + strsignal(signal));
        const std::size_t before = countOf(board->output(), "write register 3 = 0x80");
        Process window({SEGMENT_PATH}, env(), m_runtime / "window.log");
        ASSERT_TRUE(configured(before));
        window.signal(signal);
        if (signal == SIGPIPE || signal == SIGXFSZ) {
            EXPECT_EQ(window.wait(300ms), -1) << "still running";
            window.signal(SIGTERM);
        }
        EXPECT_EQ(window.wait(), 0) << window.output();
    }
    for (const int signal : {SIGHUP, SIGUSR1, SIGALRM, SIGXCPU, SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(signal));
        const std::size_t before = countOf(board->output(), "write register 3 = 0x80");
        Process show({SHOW_PATH, "1234", "--for", "30"}, env(), m_runtime / "show.log");
        ASSERT_TRUE(configured(before));
        show.signal(signal);
        const bool ends = signal != SIGPIPE && signal != SIGXFSZ;
        if (!ends) {
            EXPECT_EQ(show.wait(300ms), -1) << "still running";
            show.signal(SIGTERM);
        }
        EXPECT_EQ(show.wait(), 0) << show.output();
    }
    board->signal(SIGTERM);
    ASSERT_EQ(board->wait(), 0);
    // Dark: the segments' last write was 0 (a stop may come after a select).
    const auto writes = loggedWrites(board->output());
    const auto segments = std::find_if(writes.rbegin(), writes.rend(),
                                       [](const vboard::RegisterWrite &w) { return w.reg == 0; });
    ASSERT_NE(segments, writes.rend());
    EXPECT_EQ(segments->value, 0) << "left dark";
}

// Under a file-size limit below the ring (ulimit -f), a program goes on with
// a message a write and says so; a board whose trace reaches the limit ends
// it whole, as on a full disk, and stops cleanly when asked.
TEST_F(AcrossProcesses, AFileSizeLimitEndsNoProgram)
{
    const fs::path trace = m_runtime / "board.vcd";
    auto board = startBoard({"--log", "--trace", trace.string()});
    Process show(
        {"/bin/sh", "-c", "ulimit -f 1024; exec \"$0\" \"$@\"", SHOW_PATH, "1234", "--for", "1"},
        env(), m_runtime / "show.log");
    EXPECT_EQ(show.wait(), 0) << show.output();
    // sh's ulimit -f counts 512-byte blocks.
    EXPECT_NE(show.output().find("no shared memory for the writes (the file-size limit (ulimit "
                                 "-f) is 512 KiB, below the ring's"),
              std::string::npos)
        << show.output();
    board->signal(SIGTERM);
    ASSERT_EQ(board->wait(), 0);
    const auto writes = loggedWrites(board->output());
    ASSERT_FALSE(writes.empty()) << board->output();
    EXPECT_EQ(writes.front(), (vboard::RegisterWrite{3, 0x80}));

    // The board itself under a limit of 8 KiB, its trace growing past it.
    const fs::path limited = m_runtime / "limited.vcd";
    StartedBoard small = ::startBoard({"/bin/sh", "-c", "ulimit -f 8; exec \"$0\" \"$@\"",
                                       BOARD_PATH, "--headless", "--trace", limited.string()},
                                      env(), m_runtime, m_runtime / "small.log");
    ASSERT_TRUE(small.listening) << small.process->output();
    auto program = client("1234", "1");
    ASSERT_EQ(program->wait(), 0) << program->output();
    small.process->signal(SIGTERM);
    EXPECT_EQ(small.process->wait(), 0) << small.process->output();
    EXPECT_NE(small.process->output().find("cannot write the trace " + limited.string() +
                                           ": File too large; the trace stops there"),
              std::string::npos)
        << small.process->output();
    std::ifstream in(limited);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "ends with a whole line";
    EXPECT_FALSE(fs::exists(socket())) << "its socket removed";
}

} // namespace

namespace {

// The desktop menu's launcher with the real board, as a menu runs it (its
// own session, no terminal): a second launch's window is served by the
// first launch's board to its end, whichever launch ends first; the board
// ends once no window uses it; a launcher killed leaves neither its board
// nor a file behind once its window is gone.
TEST_F(AcrossProcesses, MenuLaunchesShareABoardThatLivesWhileUsed)
{
    const fs::path bin = m_runtime / "bin";
    const fs::path tmp = m_runtime / "tmp";
    fs::create_directories(bin);
    fs::create_directories(tmp);
    fs::create_symlink(BOARD_PATH, bin / "7segment-board");
    std::ofstream(bin / "7segment-ports")
        << "#!/bin/sh\n[ \"${1:-}\" = --port ] && exit 1\n"
           "echo 'lpt1 (0x378): no port of this machine; backend virtual'\n";
    // The window: a program that shows 1234 for WINDOW_SECONDS through the driver.
    std::ofstream(bin / "7segment")
        << "#!/bin/sh\ntouch \"$TMPDIR/../window-"
        << "$WINDOW_SECONDS\"\nexec " << CLIENT_PATH << " 1234 \"$WINDOW_SECONDS\" 1\n";
    fs::permissions(bin / "7segment-ports", fs::perms::owner_all);
    fs::permissions(bin / "7segment", fs::perms::owner_all);
    std::ifstream in(MENU_PATH);
    std::string menu((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = menu.find("\nbindir=");
    ASSERT_NE(at, std::string::npos);
    menu.replace(at + 1, menu.find('\n', at + 1) - at - 1, "bindir=" + bin.string());
    std::ofstream(m_runtime / "menu") << menu;
    const auto launch = [&](const char *seconds, const char *log) {
        std::vector<std::string> e = env();
        e.push_back(std::string("WINDOW_SECONDS=") + seconds);
        e.push_back("TMPDIR=" + tmp.string());
        return std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/setsid", "/bin/sh", (m_runtime / "menu").string()},
            e, m_runtime / log, "/dev/null");
    };
    const auto listening = [&] {
        std::string why;
        return vwire::probeListener(socket().string(), why) == vwire::Listener::Answers;
    };
    const auto eventually = [](const auto &done, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms))
            if (done())
                return true;
        return done();
    };

    auto first = launch("1.6", "first.log");
    ASSERT_TRUE(eventually(listening, 10s)) << first->output();
    auto second = launch("4", "second.log");
    EXPECT_EQ(first->wait(), 0) << first->output();
    EXPECT_TRUE(listening()) << "the first launch ended with the second's window still on";
    EXPECT_EQ(second->wait(), 0) << second->output();
    EXPECT_EQ(second->output().find("lptdll:"), std::string::npos)
        << "the second window's writes reached a board throughout: " << second->output();
    EXPECT_TRUE(eventually([&] { return !listening(); }, 6s)) << "the board ends once unused";

    // Killed: its window runs on with the board, and then both are gone.
    auto killed = launch("1.5", "killed.log");
    ASSERT_TRUE(
        eventually([&] { return fs::exists(m_runtime / "window-1.5") && listening(); }, 10s))
        << killed->output();
    fs::remove(m_runtime / "window-1.5");
    killed->signal(SIGKILL);
    killed->wait();
    EXPECT_TRUE(eventually([&] { return !listening(); }, 8s)) << "no board left behind";
    EXPECT_TRUE(fs::is_empty(tmp)) << "no file left behind";
}

} // namespace
