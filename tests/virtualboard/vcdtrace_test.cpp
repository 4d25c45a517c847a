// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The trace of a recorded session, read back by a small VCD reader of our own
// and by sigrok's parallel decoder.
#include "boardstate.h"
#include "boardview.h"
#include "display.h"
#include "fakeport.h"
#include "process.h"
#include "scratchdir.h"
#include "vcdtrace.h"
#include "virtualwire.h"
#include "writecycle.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vboard::RegisterWrite;

// What a VCD file holds, as far as these tests look.
struct Dump {
    std::string header;                // everything before $enddefinitions
    std::map<std::string, char> codes; // "port.D0" -> its code
    std::map<char, char> initial;      // code -> level in $dumpvars
    std::vector<std::pair<int64_t, std::vector<std::pair<char, char>>>> steps; // time -> changes
    std::string last; // the file's last line
};

Dump readDump(const std::string &path)
{
    Dump dump;
    std::ifstream in(path);
    std::string line, scope;
    bool definitions = true, dumpvars = false;
    while (std::getline(in, line)) {
        dump.last = line;
        if (definitions) {
            dump.header += line + "\n";
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "$scope") {
                std::string kind;
                words >> kind >> scope;
            } else if (word == "$var") {
                std::string type, width, code, name;
                words >> type >> width >> code >> name;
                dump.codes[scope + "." + name] = code[0];
            } else if (word == "$enddefinitions") {
                definitions = false;
            }
            continue;
        }
        if (line == "$dumpvars") {
            dumpvars = true;
        } else if (line == "$end") {
            dumpvars = false;
        } else if (!line.empty() && line[0] == '#') {
            dump.steps.push_back({std::stoll(line.substr(1)), {}});
        } else if (line.size() == 2) {
            if (dumpvars)
                dump.initial[line[1]] = line[0];
            else if (!dump.steps.empty())
                dump.steps.back().second.push_back({line[1], line[0]});
        }
    }
    return dump;
}

// The (register, value) of every rising WR while CS is high, as the board latches.
std::vector<RegisterWrite> latched(const Dump &dump)
{
    std::map<char, char> level = dump.initial;
    const auto at = [&](const char *name) { return level[dump.codes.at(name)]; };
    std::vector<RegisterWrite> writes;
    for (const auto &[time, changes] : dump.steps) {
        const char wrBefore = at("board.WR");
        for (const auto &[code, value] : changes)
            level[code] = value;
        if (wrBefore == '0' && at("board.WR") == '1' && at("board.CS") == '1') {
            uint8_t byte = 0;
            for (int bit = 0; bit < 8; ++bit)
                byte |= (at(("board.DB" + std::to_string(bit)).c_str()) == '1') << bit;
            writes.push_back(
                {static_cast<uint8_t>((at("board.A0") == '1') | ((at("board.A1") == '1') << 1)),
                 byte});
        }
    }
    return writes;
}

class Trace : public ::testing::Test {
protected:
    // The configuration write and three passes of 1234 at delay 1, timed as
    // they ran: a microsecond a port operation, each wait its milliseconds.
    void SetUp() override
    {
        fake::resetToStartedBoard();
        ConfigureBoard();
        DigitPatterns = {0x06, 0x5B, 0x4F, 0x66};
        for (int i = 0; i < 3; ++i)
            RefreshDisplay();
    }

    // firstNs: the time of the first change, from the trace's start.
    std::string write(uint64_t limit = vboard::VcdTrace::DefaultLimit, int64_t firstNs = 5'000'000)
    {
        std::string path = (m_scratch.path() / "session.vcd").string();
        vboard::VcdTrace trace(path, "lpt1 0x378", m_startNs, limit);
        std::string why;
        EXPECT_TRUE(trace.open(why)) << why;
        int64_t t = m_startNs + firstNs;
        for (const fake::Event &e : fake::events()) {
            t += e.kind == fake::Event::Wait ? int64_t(e.value) * 1'000'000 : 1'000;
            if (e.kind == fake::Event::Out)
                trace.record(e.port - Lpt1Base, static_cast<uint8_t>(e.value), t);
        }
        trace.close();
        return path;
    }

    // The board started just now: the trace ends when it is closed.
    const int64_t m_startNs = vwire::monotonicNs();
    ScratchDir m_scratch{"vcd-test"};
};

// Writes stamped before the board started (a sender's clock) start at time 0.
TEST_F(Trace, NoChangeBeforeTheStart)
{
    std::ifstream in(write(vboard::VcdTrace::DefaultLimit, -2'000'000'000));
    bool zero = false;
    for (std::string line; std::getline(in, line);) {
        EXPECT_NE(line.rfind("#-", 0), 0u) << line;
        zero = zero || line == "#0";
    }
    EXPECT_TRUE(zero);
}

TEST_F(Trace, HeaderScopesAndValuesFromTheFirstWrite)
{
    const Dump dump = readDump(write());
    for (const char *part : {"$timescale 1 ns $end", "$version\n   7segment-board ",
                             "$comment\n   lpt1 0x378\n$end", "$date\n"})
        EXPECT_NE(dump.header.find(part), std::string::npos) << part;
    std::vector<std::string> names;
    for (const auto &[name, code] : dump.codes)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"board.A0",  "board.A1",  "board.CS",  "board.DB0",
                                               "board.DB1", "board.DB2", "board.DB3", "board.DB4",
                                               "board.DB5", "board.DB6", "board.DB7", "board.WR",
                                               "port.C0",   "port.C1",   "port.C2",   "port.C3",
                                               "port.D0",   "port.D1",   "port.D2",   "port.D3",
                                               "port.D4",   "port.D5",   "port.D6",   "port.D7"}));
    // The values start at the first write (a data write): a viewer opens
    // there, with the control lines not known yet.
    ASSERT_EQ(dump.initial.size(), 24u);
    const std::set<std::string> control{"port.C0",   "port.C1",   "port.C2",   "port.C3",
                                        "board.DB0", "board.DB1", "board.DB2", "board.DB3"};
    for (const auto &[name, code] : dump.codes)
        EXPECT_EQ(dump.initial.at(code) == 'x', control.contains(name)) << name;
    ASSERT_GE(dump.steps.size(), 2u);
    EXPECT_EQ(dump.steps[0].first, 5'000'000 + 1'000) << "time 0 is the board's start";
    EXPECT_EQ(dump.last[0], '#') << "the trace ends with its last time";
}

TEST_F(Trace, RisingStrobesGiveTheWritesInOrder)
{
    const Dump dump = readDump(write());
    const auto writes = latched(dump);
    EXPECT_EQ(writes, fake::registerWrites(Lpt1Base));
    ASSERT_EQ(writes.size(), 1u + 3 * 12);
    EXPECT_EQ(writes.front(), (RegisterWrite{3, 0x80}));
    // The control lines are the connector's: the port inverts C0, C1 and C3.
    std::map<char, char> level = dump.initial;
    for (const auto &[time, changes] : dump.steps)
        for (const auto &[code, value] : changes)
            level[code] = value;
    // The last cycle wrote 0 into register 0: C0..C3 carry 0, DB0..DB3 too.
    for (const char *wire : {"port.C0", "port.C1", "port.C2", "port.C3", "board.DB0"})
        EXPECT_EQ(level[dump.codes.at(wire)], '0') << wire;
    for (std::size_t i = 1; i < dump.steps.size(); ++i)
        ASSERT_GT(dump.steps[i].first, dump.steps[i - 1].first) << "times only rise";
}

TEST_F(Trace, LimitClosesTheTraceWhole)
{
    const std::string path = write(2048);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_LE(static_cast<uint64_t>(in.tellg()), 2048u);
    const Dump dump = readDump(path);
    EXPECT_EQ(dump.last[0], '#');
    const auto writes = latched(dump);
    const auto all = fake::registerWrites(Lpt1Base);
    ASSERT_LT(writes.size(), all.size());
    EXPECT_TRUE(std::equal(writes.begin(), writes.end(), all.begin())) << "a prefix of the session";
    // The end is a stamp of its own, after the last change that went in.
    ASSERT_GE(dump.steps.size(), 2u);
    EXPECT_TRUE(dump.steps.back().second.empty());
    EXPECT_GT(dump.steps.back().first, dump.steps[dump.steps.size() - 2].first);
}

// A trace closed by the board ends when the board stopped, and after its last change.
TEST_F(Trace, EndsWhenTheBoardStopped)
{
    ScratchDir scratch{"vcd-end"};
    const std::string path = (scratch.path() / "end.vcd").string();
    const int64_t startNs = vwire::monotonicNs() - 3'000'000'000; // three seconds ago
    {
        vboard::VcdTrace trace(path, "lpt1 0x378", startNs, vboard::VcdTrace::DefaultLimit);
        std::string why;
        ASSERT_TRUE(trace.open(why)) << why;
        trace.record(0, 0x0C, startNs + 1'000'000);
        trace.close();
    }
    const Dump dump = readDump(path);
    ASSERT_GE(dump.steps.size(), 2u);
    EXPECT_GE(dump.steps.back().first, 3'000'000'000) << "the board stopped 3 s after its start";

    // Closed the moment its one change came: the end still comes after it.
    vboard::VcdTrace quick(path, "lpt1 0x378", vwire::monotonicNs(),
                           vboard::VcdTrace::DefaultLimit);
    std::string why;
    ASSERT_TRUE(quick.open(why)) << why;
    quick.record(0, 0x0C, vwire::monotonicNs() + 10'000'000'000); // held to no clock here
    quick.close();
    const Dump short_ = readDump(path);
    ASSERT_GE(short_.steps.size(), 2u);
    EXPECT_GE(short_.steps.back().first, short_.steps[short_.steps.size() - 2].first + 1000);
}

// A disk that fills mid-trace: the file ends at the last whole change, and
// what is there reads as a trace. (A file size limit stands in for the disk.)
TEST_F(Trace, AFullDiskLeavesATraceOfWholeChanges)
{
    const std::string path = (m_scratch.path() / "full.vcd").string();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // EFBIG instead of the signal
    rlimit small = before;
    small.rlim_cur = 3000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        vboard::VcdTrace trace(path, "lpt1 0x378", m_startNs, vboard::VcdTrace::DefaultLimit);
        std::string why;
        EXPECT_TRUE(trace.open(why)) << why;
        int64_t t = m_startNs + 1'000'000;
        for (int i = 0; i < 2000; ++i)
            trace.record(i % 2 ? 2 : 0, static_cast<uint8_t>(i), t += 1'000);
        trace.close();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    std::ifstream in(path, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(text.empty());
    EXPECT_LE(text.size(), 3000u);
    EXPECT_EQ(text.back(), '\n') << "no line cut in half";
    EXPECT_NE(text.find("$enddefinitions $end"), std::string::npos);
}

TEST_F(Trace, SigrokParallelDecoderReadsTheProgramsBytes)
{
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sigrok-cli is not installed (scripts/install-deps installs it)";
    const std::string path = write();
    const std::string command =
        "sigrok-cli -I vcd:downsample=1000 -i " + path +
        " -P parallel:clk=WR:d0=DB0:d1=DB1:d2=DB2:d3=DB3:d4=DB4:d5=DB5:d6=DB6:d7=DB7"
        " -A parallel=items 2>/dev/null";
    // sigrok-cli 0.7.2 may abort on exit; what it printed counts.
    const Finished decoded = runToEnd({"/bin/sh", "-c", command});
    std::vector<unsigned> items;
    std::istringstream lines(decoded.output);
    for (std::string line; std::getline(lines, line);) {
        unsigned value = 0;
        if (std::sscanf(line.c_str(), "parallel-1: %x", &value) == 1)
            items.push_back(value);
    }
    std::vector<unsigned> expected;
    for (const RegisterWrite &w : fake::registerWrites(Lpt1Base))
        expected.push_back(w.value);
    // sigrok reads the unknown levels before the first write as low, so the
    // strobe's first rise to rest is an item of its own; and its parallel
    // decoder puts out each item at the next strobe, so the last write of a
    // trace that ends is not among them.
    ASSERT_EQ(items.size(), expected.size()) << "decoded " << items.size();
    EXPECT_EQ(items.front(), 0u);
    EXPECT_EQ(std::vector<unsigned>(items.begin() + 1, items.end()),
              std::vector<unsigned>(expected.begin(), expected.end() - 1));
}

// What a trace's path may be: never a link followed, never a wait for a FIFO
// that nothing reads; a file of another kind is said.
TEST(TraceFile, OpensOnlyWhatItCanWriteWithoutWaiting)
{
    ScratchDir scratch{"vcd-open"};
    const std::string fifo = (scratch.path() / "fifo.vcd").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string target = (scratch.path() / "target").string();
    std::ofstream(target) << "keep";
    const std::string link = (scratch.path() / "link.vcd").string();
    std::filesystem::create_symlink(target, link);
    const struct {
        std::string path;
        bool opens;
        std::string said; // the reason, or the notice of a trace that opened
    } cases[] = {
        {fifo, false, fifo + ": a FIFO that nothing reads; start its reader first"},
        {link, false, link + ": a symbolic link, which a trace does not follow; name its target"},
        {"/dev/null", true,
         "/dev/null is no regular file (a device): the trace goes to it, and cannot be cut back "
         "to a whole change if a write fails"},
        {(scratch.path() / "no" / "such.vcd").string(), false,
         (scratch.path() / "no" / "such.vcd").string() + ": No such file or directory"},
    };
    for (const auto &c : cases) {
        vboard::VcdTrace trace(c.path, "lpt1 0x378", vwire::monotonicNs(), 1 << 20);
        std::string why;
        EXPECT_EQ(trace.open(why), c.opens) << c.path;
        EXPECT_EQ(c.opens ? trace.notice() : why, c.said);
        trace.close();
    }
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");

    // A FIFO that is read takes the trace.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    vboard::VcdTrace trace(fifo, "lpt1 0x378", vwire::monotonicNs(), 1 << 20);
    std::string why;
    EXPECT_TRUE(trace.open(why)) << why;
    EXPECT_NE(trace.notice().find("(a FIFO)"), std::string::npos) << trace.notice();
    char start[6] = {};
    EXPECT_EQ(::read(reader, start, 5), 5);
    EXPECT_STREQ(start, "$date");
    trace.close();
    ::close(reader);
}

// A board that claims its trace and then cannot listen leaves the file as
// it was: an old trace keeps what it held, and no new file is left behind.
TEST(TraceFile, ATraceNeverStartedChangesNothing)
{
    ScratchDir scratch{"vcd-claim"};
    const std::string old = (scratch.path() / "old.vcd").string();
    std::ofstream(old) << "an earlier run";
    const std::string fresh = (scratch.path() / "new.vcd").string();
    for (const std::string &path : {old, fresh}) {
        vboard::VcdTrace trace(path, "lpt1 0x378", vwire::monotonicNs(), 1 << 20);
        std::string why;
        ASSERT_TRUE(trace.claim(why)) << why;
        trace.close();
    }
    std::ifstream kept(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an earlier run");
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

// A limit below the header's size still gives a trace a reader can open.
TEST(TraceFile, TheHeaderAlwaysGoesInWhole)
{
    ScratchDir scratch{"vcd-limit"};
    const std::string path = (scratch.path() / "tiny.vcd").string();
    vboard::VcdTrace trace(path, "lpt1 0x378", vwire::monotonicNs(), 1);
    std::string why;
    ASSERT_TRUE(trace.open(why)) << why;
    EXPECT_NE(trace.notice().find("the limit of 1 bytes holds no more than the header"),
              std::string::npos)
        << trace.notice();
    trace.close();
    std::ifstream in(path);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("$enddefinitions $end"), std::string::npos) << text;
}

} // namespace
