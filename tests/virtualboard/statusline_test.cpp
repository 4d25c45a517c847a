// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// What the board says of itself, and how it draws a display lit a little of the time.
#include "boardmodel.h"
#include "boardview.h"
#include "statusline.h"

#include "scratchdir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

using vboard::BoardServer;

BoardServer::Snapshot snapshot(bool configured, uint64_t received, double passes, double lit,
                               uint64_t writesPerSecond = 0)
{
    BoardServer::Snapshot s;
    s.shown = configured ? "1234" : "    ";
    s.configured = configured;
    s.received = received;
    s.passesPerSecond = passes;
    s.litFraction = lit;
    s.writesPerSecond = writesPerSecond;
    return s;
}

TEST(StatusLine, Table)
{
    auto busy = snapshot(true, 9000, 39, 0.95);
    busy.lost = 3;
    busy.malformed = 2;
    busy.connections = 2;
    busy.mixed = true;
    const struct {
        const char *name;
        BoardServer::Snapshot s;
        const char *log;
    } cases[] = {
        {"a board no program has written to", snapshot(false, 0, 0, 0),
         "shows \"    \" waiting for a program (7segment or 7segment-show), 0 passes/s, 0 lost "
         "writes"},
        {"delay 1", snapshot(true, 9000, 39, 0.95),
         "shows \"1234\" configured, 39 passes/s, lit 95 % of the time, 0 lost writes"},
        {"delay 0: lit a little of the time", snapshot(true, 9000, 915, 0.003),
         "shows \"1234\" configured, 915 passes/s, lit 0.3 % of the time, 0 lost writes"},
        {"delay 99: 2.4 s a pass", snapshot(true, 9000, 1 / 2.4, 0.99),
         "shows \"1234\" configured, 0.4 passes/s, lit 99 % of the time, 0 lost writes"},
        {"one pass a second", snapshot(true, 9000, 1.02, 0.99),
         "shows \"1234\" configured, 1 pass/s, lit 99 % of the time, 0 lost writes"},
        {"writes without the configuration", snapshot(false, 9000, 0, 0, 1260),
         "shows \"    \" not configured: writes arrive, but no configuration write (0x80 into "
         "register 3) came first; restart the program that sends them, 1260 writes/s, 0 lost "
         "writes"},
        {"one program",
         [] {
             auto s = snapshot(true, 9000, 39, 0.95);
             s.connections = 1;
             return s;
         }(),
         "shows \"1234\" configured, 39 passes/s, lit 95 % of the time, 0 lost writes"},
        {"two programs, one of them writing",
         [] {
             auto s = snapshot(true, 9000, 39, 0.95);
             s.connections = 2;
             return s;
         }(),
         "shows \"1234\" configured, 39 passes/s, lit 95 % of the time, 0 lost writes, 2 "
         "programs connected"},
        {"lost, malformed, two programs", busy,
         "shows \"1234\" configured, 39 passes/s, lit 95 % of the time, 3 lost writes, 2 "
         "malformed messages, 2 programs connected (mixed reading)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vboard::logLine(c.s), c.log) << c.name;
}

// At delay 0 a pass is microseconds long, then the display is dark until the
// next millisecond's pass: lit a few % of the time, and still drawn as
// the digits, relative to the brightest segment.
TEST(Picture, DelayZeroIsDrawnAsTheDigitsAndSaysHowLittleItIsLit)
{
    vboard::BoardModel board;
    const auto write = [&](uint8_t reg, uint8_t value, int64_t at) {
        for (const auto &[offset, v] : fake::cycleLines(reg, value))
            board.portWrite(offset, v, at);
    };
    constexpr int64_t Us = 1000;
    const std::array<uint8_t, 4> patterns{0x06, 0x5B, 0x4F, 0x66};
    write(3, 0x80, 0);
    int64_t t = 1'000 * Us;
    for (int tick = 0; tick < 300; ++tick) {
        int64_t at = t;
        for (uint8_t p = 0; p < 4; ++p) {
            write(1, p, at);
            write(0, patterns[p], at);
            at += Us;
            write(0, 0, at);
        }
        t += 1'000 * Us;
    }
    write(1, 0, t);
    const auto levels = board.levels(t);
    const double lit = vboard::BoardModel::litFraction(levels);
    // Each digit lit for its microsecond and the port time of the five
    // writes that end it, once a millisecond: about 2.3 % (a port's figure).
    EXPECT_NEAR(lit, 0.023, 0.002);
    const auto drawn = vboard::BoardModel::relativeToBrightest(levels);
    for (int p = 0; p < 4; ++p)
        for (int s = 0; s < 8; ++s)
            EXPECT_DOUBLE_EQ(drawn[p][s], (patterns[p] >> s) & 1 ? 1.0 : 0.0) << p << " " << s;
    EXPECT_EQ(board.shown(t), "1234");
    EXPECT_NEAR(board.passRate(t), 300, 10) << "a pass each millisecond, a second's worth";
}

// At delay 99 the rate is read from the passes' length.
TEST(Picture, SlowPassesGiveAFractionalRate)
{
    vboard::BoardModel board;
    const auto write = [&](uint8_t reg, uint8_t value, int64_t at) {
        for (const auto &[offset, v] : fake::cycleLines(reg, value))
            board.portWrite(offset, v, at);
    };
    constexpr int64_t Ms = 1'000'000;
    write(3, 0x80, 0);
    int64_t t = Ms;
    for (int pass = 0; pass < 3; ++pass)
        for (uint8_t p = 0; p < 4; ++p) {
            write(1, p, t);
            write(0, 0x7F, t);
            t += 600 * Ms;
            write(0, 0, t);
        }
    write(1, 0, t);
    EXPECT_NEAR(board.passRate(t + 100 * Ms), 1 / 2.4, 0.01);
}

// A locale that writes a decimal comma, made from the system's definitions
// where none is installed; off again at the end of the scope.
class CommaLocale {
public:
    CommaLocale()
    {
        const std::string made = (m_scratch.path() / "de_DE.UTF-8").string();
        if (std::system(("localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1").c_str()) ==
            0)
            ::setenv("LOCPATH", m_scratch.path().c_str(), 1);
        m_on = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
    bool on() const { return m_on; }

private:
    ScratchDir m_scratch{"locale"};
    bool m_on = false;
};

// The log is read by programs: a point, whatever locale the board runs in.
TEST(StatusLine, NumbersAreTheSameInEveryLocale)
{
    CommaLocale comma;
    if (!comma.on())
        GTEST_SKIP() << "no de_DE locale could be made (localedef, the locales package)";
    char probe[8];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale writes a comma";
    EXPECT_EQ(vboard::passesText(0.4), "0.4 passes/s");
    EXPECT_EQ(vboard::litText(0.0036), "lit 0.4 % of the time");
    EXPECT_EQ(vboard::writeLine({3, 0x80, 153'502'000}, 0), "write register 3 = 0x80 at 0.153502");
    EXPECT_EQ(vboard::logLine(snapshot(true, 10, 1.25, 0.5)),
              "shows \"1234\" configured, 1.2 passes/s, lit 50 % of the time, 0 lost writes");
}

} // namespace
