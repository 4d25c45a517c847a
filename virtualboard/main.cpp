// 7segment-board: a virtual display board behind a parallel port address.
#include "appicon.h"
#include "boardserver.h"
#include "boardwindow.h"
#include "displayguard.h"
#include "logsink.h"
#include "statusline.h"
#include "stdfds.h"
#include "virtualwire.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

struct PortChoice {
    uint16_t base;
    QString name;
};

std::optional<PortChoice> parsePort(const QString &text)
{
    const QString t = text.toLower();
    if (t == "lpt1" || t == "0x378" || t == "888")
        return PortChoice{0x378, "lpt1 (0x378)"};
    if (t == "lpt2" || t == "0x278" || t == "632")
        return PortChoice{0x278, "lpt2 (0x278)"};
    return std::nullopt;
}

// Why a picture could not be saved at `path`, or nothing when it can.
QString cannotWrite(const QString &path)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("its folder %1 does not exist").arg(folder.filePath());
    if (file.exists() ? !file.isWritable() || file.isDir() : !folder.isWritable())
        return QStringLiteral("it cannot be written");
    return {};
}

void logWrites(vboard::BoardServer &server, LogSink &log, int64_t startNs)
{
    char text[64];
    for (const vboard::RegisterWrite &w : server.takeWrites()) {
        std::snprintf(text, sizeof text, "write register %d = 0x%02X at %.6f", w.reg, w.value,
                      double(w.timeNs - startNs) / 1e9);
        log.line(text);
    }
    log.flush();
}

void logStatus(vboard::BoardServer &server, LogSink &log)
{
    log.line(vboard::logLine(server.snapshot(vwire::monotonicNs())));
    log.flush();
}

} // namespace

int main(int argc, char **argv)
{
    ensureStandardDescriptors();
    // SIGINT and SIGTERM arrive through a descriptor, so the loop can end cleanly
    // and the socket is removed. A log reader that goes away is no reason to die.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    std::signal(SIGPIPE, SIG_IGN);

    // Headless, or only asked for help, it needs no display.
    bool windowless = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        windowless = windowless || arg == "--headless" || arg == "--help" || arg == "-h" ||
                     arg == "--help-all" || arg == "-?";
    }
    std::unique_ptr<QCoreApplication> app;
    if (windowless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        NoDisplayGuard guard("7segment-board", "run it with --headless to do without a window");
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setWindowIcon(appIcon());
        QGuiApplication::setDesktopFileName(QStringLiteral("7segment-board"));
    }
    const bool headless = !qobject_cast<QApplication *>(app.get());
    QCoreApplication::setApplicationName("7segment-board");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A virtual seven-segment display board behind a parallel port, for 7segment.");
    parser.addHelpOption();
    const QCommandLineOption port("port", "The port: lpt1, lpt2, 0x378 or 0x278 (default lpt1).",
                                  "port", "lpt1");
    const QCommandLineOption noWindow("headless", "Run without a window.");
    const QCommandLineOption log("log", "Print each register write, and once a second what the "
                                        "board shows.");
    const QCommandLineOption screenshot(
        "screenshot", "On quitting, save the window as it was to this PNG file.", "file");
    const QCommandLineOption trace(
        "trace",
        "Write every line's changes to this Value Change Dump file (GTKWave, PulseView, "
        "sigrok).",
        "file.vcd");
    const QCommandLineOption traceLimit(
        "trace-limit", "Close the trace, whole, at this size (default 256M; K, M, G allowed).",
        "size", "256M");
    parser.addOptions({port, noWindow, log, screenshot, trace, traceLimit});
    parser.process(*app);

    const auto choice = parsePort(parser.value(port));
    if (!choice) {
        std::fprintf(stderr, "7segment-board: unknown port '%s'; use lpt1, lpt2, 0x378 or 0x278\n",
                     qPrintable(parser.value(port)));
        return 2;
    }
    if (parser.isSet(screenshot)) {
        if (headless) {
            std::fprintf(stderr, "7segment-board: --screenshot saves the window; it cannot go "
                                 "with --headless\n");
            return 2;
        }
        if (const QString why = cannotWrite(parser.value(screenshot)); !why.isEmpty()) {
            std::fprintf(stderr, "7segment-board: cannot save the screenshot to %s: %s\n",
                         qPrintable(parser.value(screenshot)), qPrintable(why));
            return 2;
        }
    }

    const auto limit = vboard::VcdTrace::parseSize(parser.value(traceLimit).toStdString());
    if (!limit) {
        std::fprintf(stderr,
                     "7segment-board: trace limit '%s' is no size (a number of bytes, or with "
                     "K, M or G)\n",
                     qPrintable(parser.value(traceLimit)));
        return 2;
    }

    std::string runtimeNote;
    vboard::BoardServer server(choice->base, vwire::socketDirectory(&runtimeNote));
    if (!runtimeNote.empty())
        std::fprintf(stderr, "7segment-board: %s\n", runtimeNote.c_str());
    std::string why;
    if (!server.listen(why)) {
        std::fprintf(stderr, "7segment-board: %s\n", why.c_str());
        return 1;
    }
    std::unique_ptr<vboard::VcdTrace> vcd;
    if (parser.isSet(trace)) {
        const QString name = choice->name.section(' ', 0, 0);
        vcd = std::make_unique<vboard::VcdTrace>(
            parser.value(trace).toStdString(),
            QStringLiteral("%1 0x%2").arg(name).arg(choice->base, 0, 16).toStdString(),
            vwire::monotonicNs(), *limit);
        if (!vcd->open(why)) {
            std::fprintf(stderr, "7segment-board: cannot write the trace: %s\n", why.c_str());
            return 2;
        }
        server.setTrace(vcd.get());
    }
    const bool logging = parser.isSet(log);
    server.keepWrites(logging);
    server.start();
    std::fprintf(stderr, "7segment-board: %s listening on %s\n", qPrintable(choice->name),
                 server.path().c_str());

    QSocketNotifier stopper(signalFd, QSocketNotifier::Read);
    QObject::connect(&stopper, &QSocketNotifier::activated, app.get(), &QCoreApplication::quit);

    const int64_t startNs = vwire::monotonicNs();
    LogSink sink(STDOUT_FILENO);
    QTimer writes;
    QTimer status;
    if (logging) {
        QObject::connect(&writes, &QTimer::timeout, [&] { logWrites(server, sink, startNs); });
        QObject::connect(&status, &QTimer::timeout, [&] { logStatus(server, sink); });
        writes.start(20);
        status.start(1000);
    }
    // Like hardware plugged in late, a board that missed the configuration write
    // stays dark; say once how to give it one.
    QTimer unconfigured;
    QObject::connect(&unconfigured, &QTimer::timeout, [&] {
        const auto s = server.snapshot(vwire::monotonicNs());
        if (s.received > 0 && !s.configured) {
            std::fprintf(stderr, "7segment-board: %s\n", vboard::NotConfigured);
            unconfigured.stop();
        } else if (s.configured) {
            unconfigured.stop();
        }
    });
    unconfigured.start(500);
    QTimer turnedAway;
    QObject::connect(&turnedAway, &QTimer::timeout, [&] {
        if (const uint64_t n = server.takeTurnedAway())
            std::fprintf(stderr,
                         "7segment-board: turned %llu program%s away: %zu are connected, the "
                         "most one board serves\n",
                         static_cast<unsigned long long>(n), n == 1 ? "" : "s",
                         vboard::BoardServer::MaxConnections);
    });
    turnedAway.start(1000);

    std::unique_ptr<BoardWindow> window;
    if (!headless) {
        window = std::make_unique<BoardWindow>(server, choice->name);
        window->show();
    }
    const int result = app->exec();
    if (window && parser.isSet(screenshot)) {
        window->repaint();
        if (!window->grab().save(parser.value(screenshot)))
            std::fprintf(stderr, "7segment-board: cannot write %s\n",
                         qPrintable(parser.value(screenshot)));
    }
    server.stop();
    if (vcd)
        vcd->close();
    const auto last = server.snapshot(vwire::monotonicNs());
    const std::string tally = "received " + std::to_string(last.received) + " writes, lost " +
                              std::to_string(last.lost) + " writes";
    if (!logging)
        std::fprintf(stderr, "7segment-board: %s\n", tally.c_str());
    if (logging) {
        logWrites(server, sink, startNs);
        sink.line(tally);
        sink.finish(500);
        if (const uint64_t left = server.droppedWrites())
            std::fprintf(stderr,
                         "7segment-board: %llu writes left out of the log: they came faster "
                         "than it is written\n",
                         static_cast<unsigned long long>(left));
        if (sink.dropped() > 0)
            std::fprintf(stderr,
                         "7segment-board: %llu log lines dropped: standard output was not read "
                         "as fast as the board wrote it\n",
                         static_cast<unsigned long long>(sink.dropped()));
    }
    ::close(signalFd);
    return result;
}
