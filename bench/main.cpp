// 7segment-bench: how close the display comes to its timing limit, and what it
// costs, side by side in one run. Rows that need another driver backend or a
// fresh process run as children of this program.
#include "application.h"
#include "display.h"
#include "segment.h"
#include "sleep.h"
#include "stats.h"
#include "writecycle.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

// ---- children --------------------------------------------------------------

// User plus system time of the process (RUSAGE_SELF) or the calling thread (RUSAGE_THREAD).
double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Records when each pass starts (the timer event, before its handler) and ends.
class PassClock : public QObject {
public:
    explicit PassClock(Timer &timer)
        : m_timer(timer)
    {
        timer.installEventFilter(this);
        QObject::connect(&timer, &Timer::tick, [this] { ends.push_back(bench::nowNs()); });
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_timer && event->type() == QEvent::Timer)
            starts.push_back(bench::nowNs());
        return false;
    }
    std::vector<int64_t> starts, ends;

private:
    Timer &m_timer;
};

// The real window, its timer and refresh, at one delay, for `seconds`.
int childLoop(int argc, char **argv, int delay, double seconds)
{
    TApplication app(argc, argv);
    TForm7Segment form;
    form.show();
    PortBase = Lpt1Base;
    StrobeDelay = static_cast<uint8_t>(delay);
    PassClock clock(form.Timer1);
    form.Timer1.setEnabled(true);
    double cpuStart = 0;
    int64_t wallStart = 0;
    QTimer::singleShot(200, [&] { // after start-up has settled
        clock.starts.clear();
        clock.ends.clear();
        cpuStart = cpuSeconds();
        wallStart = bench::nowNs();
    });
    QTimer::singleShot(200 + int(seconds * 1000), [&] { app.quit(); });
    app.exec();
    const double wall = double(bench::nowNs() - wallStart) / 1e9;
    const double cpu = cpuSeconds() - cpuStart;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < clock.starts.size() && i - 1 < clock.ends.size(); ++i)
        gaps.push_back(double(clock.starts[i] - clock.ends[i - 1]) / 1e3);
    const auto gap = bench::summarize(gaps);
    std::printf("passes %zu wall %.6f cpu %.6f gap_median_us %.3f gap_p99_us %.3f\n",
                clock.ends.size(), wall, cpu, gap.median, gap.p99);
    return 0;
}

// Start-up as the program makes it: the application, the window, shown.
int childStartup(int argc, char **argv)
{
    TApplication app(argc, argv);
    TForm7Segment form;
    form.show();
    QTimer::singleShot(0, [&] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("shown_ns %lld maxrss_kb %ld\n", static_cast<long long>(bench::nowNs()),
                    usage.ru_maxrss);
        app.quit();
    });
    return app.exec();
}

// ---- the parent ------------------------------------------------------------

// Starts a program of ours with our environment and some more, and the given
// descriptor actions; -1, said, when it cannot be started.
pid_t spawn(std::vector<std::string> args, std::vector<std::string> extraEnv,
            const posix_spawn_file_actions_t &actions)
{
    std::vector<std::string> env = std::move(extraEnv);
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char *> argv, envp;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    if (spawned != 0) {
        std::fprintf(stderr, "bench: cannot start %s: %s\n", argv[0], std::strerror(spawned));
        return -1;
    }
    return pid;
}

// Runs a child to its end and returns what it printed.
std::string run(std::vector<std::string> args, std::vector<std::string> extraEnv,
                int64_t *spawnedNs = nullptr)
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (spawnedNs)
        *spawnedNs = bench::nowNs();
    const pid_t pid = spawn(std::move(args), std::move(extraEnv), actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return {};
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0); // this child, never any other
    return text;
}

double field(const std::string &text, const std::string &name)
{
    std::smatch m;
    if (std::regex_search(text, m, std::regex(name + " ([-0-9.e+]+)")))
        return std::stod(m[1]);
    return NAN;
}

double benchmarkNs(const std::string &json, const std::string &name)
{
    std::smatch m;
    if (std::regex_search(json, m,
                          std::regex("\"name\": \"" + name + "\"[^}]*?\"real_time\": ([0-9.e+]+)")))
        return std::stod(m[1]);
    return NAN;
}

// User plus system time of another process so far, in nanoseconds from its
// CPU-time clock (procfs would give clock ticks of 10 ms).
double processCpuSeconds(pid_t pid)
{
    clockid_t clock;
    timespec used{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0)
        return NAN;
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// A real 7segment-board, headless, and the real window's loop writing to it.
struct BoardRun {
    double boardCpu = NAN;   // share of one core
    double programCpu = NAN; // share of one core
    double passesPerSecond = NAN;
    long received = -1, lost = -1;
};

BoardRun boardRun(const char *self, int delay, double seconds, int hogs)
{
    BoardRun result;
    char runtimeTemplate[] = "/tmp/7segment-bench-XXXXXX";
    if (!::mkdtemp(runtimeTemplate))
        return result;
    const std::string runtime = runtimeTemplate;
    const std::string errors = runtime + "/board.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const pid_t board = spawn({BOARD, "--headless"},
                              {"XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen"}, actions);
    posix_spawn_file_actions_destroy(&actions);
    if (board < 0) {
        std::filesystem::remove_all(runtime);
        return result;
    }
    for (int i = 0; i < 200 && !std::filesystem::exists(runtime + "/7segment/0x378.sock"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::atomic<bool> busy{true};
    std::vector<std::thread> hogThreads;
    for (int i = 0; i < hogs; ++i)
        hogThreads.emplace_back([&] {
            while (busy.load(std::memory_order_relaxed)) {
            }
        });
    const double cpu0 = processCpuSeconds(board);
    const int64_t wall0 = bench::nowNs();
    const std::string out =
        run({self, "--child", "loop", std::to_string(delay), std::to_string(seconds)},
            {"LPTDLL_BACKEND=virtual", "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen"});
    result.boardCpu = (processCpuSeconds(board) - cpu0) / (double(bench::nowNs() - wall0) / 1e9);
    busy = false;
    for (std::thread &t : hogThreads)
        t.join();
    ::kill(board, SIGTERM);
    ::waitpid(board, nullptr, 0);
    result.programCpu = field(out, "cpu") / field(out, "wall");
    result.passesPerSecond = field(out, "passes") / field(out, "wall");
    std::FILE *err = std::fopen(errors.c_str(), "r");
    char text[4096] = {};
    if (err) {
        text[std::fread(text, 1, sizeof text - 1, err)] = '\0';
        std::fclose(err);
    }
    std::cmatch m;
    if (std::regex_search(text, m, std::regex("received (\\d+) writes, lost (\\d+) writes"))) {
        result.received = std::stol(m[1]);
        result.lost = std::stol(m[2]);
    }
    std::filesystem::remove_all(runtime);
    return result;
}

void bareNanosleep1ms()
{
    const timespec oneMs{0, 1'000'000};
    ::clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMs, nullptr);
}

void rule()
{
    std::printf("|%s|%s|%s|\n", std::string(52, '-').c_str(), std::string(28, '-').c_str(),
                std::string(34, '-').c_str());
}
void line(const std::string &what, const std::string &value, const std::string &against)
{
    std::printf("| %-50s | %26s | %-32s |\n", what.c_str(), value.c_str(), against.c_str());
}
std::string fmt(const char *format, double a, double b = 0, double c = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

int parent(const char *self)
{
    // 1. Waits, interleaved round by round so that all four see the same machine.
    constexpr int Rounds = 150;
    PortBase = Lpt1Base;
    StrobeDelay = 1;
    BuildControlPortTable();
    BuildSegmentTable();
    DigitPatterns = {0x06, 0x5B, 0x4F, 0x66};
    std::vector<double> sleep1, pass, naive, floor;
    const auto onThread = [](unsigned long slack, auto body) {
        double ms = 0;
        std::thread([&] {
            ::prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0);
            ms = bench::timeMs(1, body)[0];
        }).join();
        return ms;
    };
    for (int round = 0; round < Rounds; ++round) {
        for (double ms : bench::timeMs(4, [] { Sleep(1); }))
            sleep1.push_back(ms);
        pass.push_back(bench::timeMs(1, [] { RefreshDisplay(); })[0]);
        naive.push_back(onThread(50'000, [] {
            for (int i = 0; i < 24; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
        floor.push_back(onThread(1, [] {
            for (int i = 0; i < 24; ++i)
                bareNanosleep1ms();
        }));
    }
    const auto s1 = bench::summarize(sleep1), sp = bench::summarize(pass),
               sn = bench::summarize(naive), sf = bench::summarize(floor);

    // 2. Cycle cost, none and virtual (with a board listening in the child).
    const std::string noneJson =
        run({CYCLE_BENCH, "--benchmark_format=json", "--benchmark_min_time=0.5"},
            {"LPTDLL_BACKEND=none"});
    char runtimeTemplate[] = "/tmp/7segment-bench-XXXXXX";
    if (!::mkdtemp(runtimeTemplate)) {
        std::perror("bench: mkdtemp");
        return 1;
    }
    const std::string runtime = runtimeTemplate;
    const std::string virtualJson =
        run({CYCLE_BENCH, "--with-board", "--benchmark_format=json", "--benchmark_min_time=0.5"},
            {"LPTDLL_BACKEND=virtual", "XDG_RUNTIME_DIR=" + runtime});
    std::filesystem::remove_all(runtime);

    // 3. The real event loop at delays 0, 1 and 5.
    struct LoopRow {
        int delay;
        std::string out;
    };
    std::vector<LoopRow> loops;
    for (int delay : {0, 1, 5})
        loops.push_back({delay, run({self, "--child", "loop", std::to_string(delay), "3"},
                                    {"LPTDLL_BACKEND=none", "QT_QPA_PLATFORM=offscreen"})});

    // The floor's own cost in CPU: the same 24 wake-ups per pass, nothing else.
    double floorCpu = 0;
    std::thread([&] {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        const double cpu0 = cpuSeconds(RUSAGE_THREAD);
        const int64_t wall0 = bench::nowNs();
        for (int i = 0; i < 80 * 24; ++i)
            bareNanosleep1ms();
        floorCpu = (cpuSeconds(RUSAGE_THREAD) - cpu0) / (double(bench::nowNs() - wall0) / 1e9);
    }).join();

    // 5. A virtual board beside the real window: what each costs, and what is lost.
    const BoardRun board1 = boardRun(self, 1, 5, 0);
    const BoardRun board0 = boardRun(self, 0, 5, 0);
    const BoardRun busy0 = boardRun(self, 0, 60, 2);

    // 4. Start-up, the median of several.
    std::vector<double> startups, rss;
    for (int i = 0; i < 9; ++i) {
        int64_t spawned = 0;
        const std::string out = run({self, "--child", "startup"},
                                    {"LPTDLL_BACKEND=none", "QT_QPA_PLATFORM=offscreen"}, &spawned);
        startups.push_back((field(out, "shown_ns") - double(spawned)) / 1e6);
        rss.push_back(field(out, "maxrss_kb") / 1024.0);
    }

    std::printf("| %-50s | %26s | %-32s |\n", "measure", "median (p99)", "against");
    rule();
    line("1. Sleep(1)", fmt("%.3f ms (%.3f)", s1.median, s1.p99), fmt("%.3f x 1 ms", s1.median));
    line("1. pass at delay 1: RefreshDisplay, 24 waits", fmt("%.3f ms (%.3f)", sp.median, sp.p99),
         fmt("%.3f x 24 ms, %.4f x floor", sp.median / 24, sp.median / sf.median));
    line("1. naive: 24 x sleep_for(1 ms), default slack", fmt("%.3f ms (%.3f)", sn.median, sn.p99),
         fmt("%.3f x 24 ms", sn.median / 24));
    line("1. floor: 24 x clock_nanosleep(1 ms), slack 1 ns",
         fmt("%.3f ms (%.3f)", sf.median, sf.p99), fmt("%.3f x 24 ms", sf.median / 24));
    for (const auto &[label, json] :
         {std::pair{"none", noneJson}, std::pair{"virtual", virtualJson}}) {
        const double cycle = benchmarkNs(json, "WriteBoardRegisterAtDelay0");
        line(std::string("2. WriteBoardRegister at delay 0, ") + label, fmt("%.1f ns", cycle),
             fmt("%.1f ns per port operation (7)", cycle / 7));
        line(std::string("2. Outport / Inport, ") + label,
             fmt("%.1f / %.1f ns", benchmarkNs(json, "OutportData"),
                 benchmarkNs(json, "InportData")),
             "");
    }
    const double floorRate = 1000.0 / sf.median;
    for (const LoopRow &row : loops) {
        const double rate = field(row.out, "passes") / field(row.out, "wall");
        const std::string limit = row.delay == 0 ? std::string("no waits; the 1 ms timer")
                                                 : fmt("%.2f /s = 1000 / (24 x %.0f)",
                                                       1000.0 / (24 * row.delay), row.delay);
        line(fmt("3. event loop, delay %.0f: passes per second", row.delay), fmt("%.2f /s", rate),
             row.delay == 1 ? limit + fmt(", %.1f %% of floor", 100 * rate / floorRate) : limit);
        line(fmt("3. event loop, delay %.0f: gap between passes", row.delay),
             fmt("%.1f us (%.1f)", field(row.out, "gap_median_us"), field(row.out, "gap_p99_us")),
             "");
        if (row.delay == 1)
            line("3. CPU while refreshing at delay 1",
                 fmt("%.2f %% of one core", 100 * field(row.out, "cpu") / field(row.out, "wall")),
                 fmt("floor's 24 wake-ups: %.2f %%", 100 * floorCpu));
    }
    const auto st = bench::summarize(startups), mem = bench::summarize(rss);
    line("4. start-up: process start to window shown", fmt("%.1f ms (%.1f)", st.median, st.p99),
         "offscreen, 9 runs");
    line("4. peak RSS at window shown", fmt("%.1f MiB", mem.median), "");
    line("5. VirtualPort write, with a board: ring",
         fmt("%.1f ns", benchmarkNs(virtualJson, "VirtualPortWrite/1")), "target 100 ns");
    line("5. VirtualPort write, with a board: messages",
         fmt("%.1f ns", benchmarkNs(virtualJson, "VirtualPortWrite/0")),
         "one send each, where no shared memory");
    line("5. mirror's cost on a real port's write, board / none",
         fmt("%.1f / %.1f ns", benchmarkNs(virtualJson, "MirrorPortWrite/1"),
             benchmarkNs(virtualJson, "MirrorPortWrite/0")),
         "LPTDLL_MIRROR=virtual; target: the ring's");
    line("5. board CPU, window refreshing at delay 1",
         fmt("%.2f %% of one core", 100 * board1.boardCpu),
         fmt("target 1 %%; %.1f passes/s", board1.passesPerSecond));
    line("5. board CPU, window refreshing at delay 0",
         fmt("%.2f %% of one core", 100 * board0.boardCpu),
         fmt("target 6 %%; %.0f passes/s", board0.passesPerSecond));
    line("5. window CPU at delay 0, board attached",
         fmt("%.2f %% of one core", 100 * board0.programCpu), "target 6 %");
    line("5. lost at delay 0, 60 s, 2 CPU-bound beside",
         fmt("%.0f of %.0f writes", double(busy0.lost), double(busy0.received + busy0.lost)),
         fmt("target 0; %.0f passes/s", busy0.passesPerSecond));
    line("5. lost at delay 0 and 1, 5 s each, quiet",
         fmt("%.0f / %.0f writes", double(board0.lost), double(board1.lost)), "");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "loop") == 0 && argc >= 5)
            return childLoop(argc, argv, std::atoi(argv[3]), std::atof(argv[4]));
        if (std::strcmp(argv[2], "startup") == 0)
            return childStartup(argc, argv);
        return 2;
    }
    return parent("/proc/self/exe");
}
