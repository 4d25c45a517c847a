// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// Cost of the write cycle beyond its waits, through the driver chosen by
// LPTDLL_BACKEND. With --with-board, a virtual board listens in this process
// (on its own thread), as 7segment-board would.
#include "boardserver.h"
#include "display.h"
#include "lptdll.h"
#include "mirror.h"
#include "virtual.h"
#include "virtualwire.h"
#include "writecycle.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

void WriteBoardRegisterAtDelay0(benchmark::State &state)
{
    PortBase = Lpt1Base;
    StrobeDelay = 0;
    BuildControlPortTable();
    uint8_t value = 0;
    for (auto _ : state)
        WriteBoardRegister(value++, 0);
}
BENCHMARK(WriteBoardRegisterAtDelay0);

void OutportData(benchmark::State &state)
{
    uint8_t value = 0;
    for (auto _ : state)
        Outport(Lpt1Base, value++);
}
BENCHMARK(OutportData);

void InportData(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Inport(Lpt1Base));
}
BENCHMARK(InportData);

// The driver's virtual port on its own, with the board of --with-board: every
// write into the ring, or (as where no shared memory can be had) one message each.
void VirtualPortWrite(benchmark::State &state)
{
    lpt::Reporter quiet([](const std::string &) {});
    lpt::VirtualPort port(Lpt1Base, vwire::socketDirectory(), quiet,
                          {state.range(0) == 1, vwire::monotonicNs, {}});
    uint8_t value = 0;
    for (auto _ : state)
        port.write(lpt::DataRegister, value++);
    state.SetLabel(state.range(0) == 1 ? "ring" : "messages");
}
BENCHMARK(VirtualPortWrite)->Arg(1)->Arg(0);

// LPTDLL_MIRROR=virtual over a port that costs nothing itself: what the mirror
// adds to every write of a real port, with the board of --with-board (1) or
// with none listening (0).
void MirrorPortWrite(benchmark::State &state)
{
    lpt::Reporter quiet([](const std::string &) {});
    lpt::VirtualPort::Options options;
    options.mirrorOf = "/dev/parport0";
    const std::string directory =
        state.range(0) == 1 ? vwire::socketDirectory() : "/nonexistent/7segment";
    lpt::MirrorPort port(std::make_unique<lpt::NullPort>(),
                         std::make_unique<lpt::VirtualPort>(Lpt1Base, directory, quiet, options));
    uint8_t value = 0;
    for (auto _ : state)
        port.write(lpt::DataRegister, value++);
    state.SetLabel(state.range(0) == 1 ? "board" : "no board");
}
BENCHMARK(MirrorPortWrite)->Arg(1)->Arg(0);

} // namespace

int main(int argc, char **argv)
{
    std::unique_ptr<vboard::BoardServer> board;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--with-board") == 0) {
            board = std::make_unique<vboard::BoardServer>(Lpt1Base, vwire::socketDirectory());
            std::string why;
            if (!board->listen(why)) {
                std::fprintf(stderr, "cycle bench: %s\n", why.c_str());
                return 1;
            }
            board->start();
            std::memmove(&argv[i], &argv[i + 1], sizeof(char *) * (argc - i));
            --argc;
            break;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (board) {
        const auto s = board->snapshot(vwire::monotonicNs());
        std::fprintf(stderr, "board received %llu writes, lost %llu\n",
                     static_cast<unsigned long long>(s.received),
                     static_cast<unsigned long long>(s.lost));
    }
    return 0;
}
