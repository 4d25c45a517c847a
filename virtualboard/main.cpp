// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// 7segment-board: a virtual display board behind a parallel port address.
#include "appicon.h"
#include "boardserver.h"
#include "boardwindow.h"
#include "displayguard.h"
#include "logsink.h"
#include "options.h"
#include "portnames.h"
#include "programio.h"
#include "signals.h"
#include "statusline.h"
#include "stdfds.h"
#include "virtualwire.h"

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

const char *const Program = "7segment-board";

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
    for (const vboard::RegisterWrite &w : server.takeWrites())
        log.line(vboard::writeLine(w, startNs));
    log.flush();
}

void logStatus(vboard::BoardServer &server, LogSink &log)
{
    log.line(vboard::logLine(server.snapshot(vwire::monotonicNs())));
    log.flush();
}

// Qt takes no options of ours: only the program's name goes to it.
std::unique_ptr<QCoreApplication> makeApplication(int &qtArgc, char **argv, bool headless)
{
    std::unique_ptr<QCoreApplication> app;
    if (headless) {
        app = std::make_unique<QCoreApplication>(qtArgc, argv);
    } else {
        NoDisplayGuard guard(Program, "run it with --headless to do without a window");
        app = std::make_unique<QApplication>(qtArgc, argv);
        QApplication::setWindowIcon(appIcon());
        QGuiApplication::setDesktopFileName(QStringLiteral("7segment-board"));
    }
    QCoreApplication::setApplicationName(Program);
    return app;
}

// The trace claimed, then the socket listening, then the trace started: what
// cannot be written is said before any program can take the board for one
// that listens. 0, or the exit status of what went wrong.
int setUp(const vboard::BoardOptions &options, const QString &portName, vboard::BoardServer &server,
          std::unique_ptr<vboard::VcdTrace> &trace)
{
    std::string why;
    if (!options.trace.empty()) {
        const QString name = portName.section(' ', 0, 0);
        trace = std::make_unique<vboard::VcdTrace>(
            options.trace,
            QStringLiteral("%1 0x%2").arg(name).arg(options.base, 0, 16).toStdString(),
            vwire::monotonicNs(), options.traceLimit);
        if (!trace->claim(why)) {
            rt::complain(Program, "cannot write the trace: " + why);
            return 2;
        }
    }
    if (!server.listen(why)) {
        rt::complain(Program, why);
        return 1;
    }
    if (trace) {
        trace->start();
        if (!trace->notice().empty())
            rt::complain(Program, "trace: " + trace->notice());
        server.setTrace(trace.get());
    }
    server.keepWrites(options.log);
    server.setD2Reading(options.d2);
    server.start();
    std::fprintf(stderr, "%s: %s listening on %s\n", Program, qPrintable(portName),
                 server.path().c_str());
    return 0;
}

// What the board says of itself while it runs, once each: a board that missed
// the configuration write (like hardware plugged in late, it stays dark),
// programs turned away, idle ones let go.
class Notices {
public:
    explicit Notices(vboard::BoardServer &server)
        : m_server(server)
    {
        QObject::connect(&m_unconfigured, &QTimer::timeout, [this] { checkConfigured(); });
        QObject::connect(&m_connections, &QTimer::timeout, [this] { checkConnections(); });
        m_unconfigured.start(500);
        m_connections.start(1000);
    }

private:
    void checkConfigured()
    {
        const auto s = m_server.snapshot(vwire::monotonicNs());
        if (s.received > 0 && !s.configured)
            rt::complain(Program, vboard::NotConfigured);
        if (s.configured || s.received > 0)
            m_unconfigured.stop();
    }
    void checkConnections()
    {
        if (const uint64_t n = m_server.takeTurnedAway())
            std::fprintf(stderr,
                         "%s: turned %llu program%s away: %zu are connected, the most one "
                         "board serves\n",
                         Program, static_cast<unsigned long long>(n), n == 1 ? "" : "s",
                         vboard::BoardServer::MaxConnections);
        if (const uint64_t n = m_server.takeLetGo())
            std::fprintf(stderr,
                         "%s: let %llu idle program%s go (nothing from %s for %lld s) to take a "
                         "new one\n",
                         Program, static_cast<unsigned long long>(n), n == 1 ? "" : "s",
                         n == 1 ? "it" : "them",
                         static_cast<long long>(vboard::BoardServer::IdleNs / 1'000'000'000));
    }

    vboard::BoardServer &m_server;
    QTimer m_unconfigured;
    QTimer m_connections;
};

// The board's last words: the tally (into the log with --log), and what the
// log had to leave out.
void tally(vboard::BoardServer &server, LogSink &sink, bool logging, int64_t startNs)
{
    const auto last = server.snapshot(vwire::monotonicNs());
    const std::string tally = "received " + std::to_string(last.received) + " writes, lost " +
                              std::to_string(last.lost) + " writes";
    if (!logging) {
        rt::complain(Program, tally);
        return;
    }
    logWrites(server, sink, startNs);
    sink.line(tally);
    sink.finish(500);
    if (const uint64_t left = server.droppedWrites())
        std::fprintf(stderr,
                     "%s: %llu writes left out of the log: they came faster than it is written\n",
                     Program, static_cast<unsigned long long>(left));
    if (sink.dropped() > 0 && sink.error())
        std::fprintf(stderr, "%s: %llu log lines dropped: writing standard output failed (%s)\n",
                     Program, static_cast<unsigned long long>(sink.dropped()),
                     std::strerror(sink.error()));
    else if (sink.dropped() > 0)
        std::fprintf(stderr,
                     "%s: %llu log lines dropped: standard output was not read as fast as the "
                     "board wrote it\n",
                     Program, static_cast<unsigned long long>(sink.dropped()));
}

} // namespace

namespace {

// The signals that end a program arrive through a descriptor, so the loop
// can end cleanly and the socket is removed. A log reader that goes away is
// no reason to die, and a file past the file-size limit fails like a full
// disk.
int stopSignalDescriptor()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : rt::EndingSignals)
        sigaddset(&stopSignals, signal);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    rt::ignoreWriteSignals();
    return ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Help, version, a usage error or a screenshot that could not be saved: the
// exit status, before anything runs.
std::optional<int> endsBeforeRunning(const vboard::BoardOptions &options)
{
    switch (options.action) {
    case vboard::BoardOptions::Action::Help:
        return rt::printAndClose(Program, vboard::BoardHelpText);
    case vboard::BoardOptions::Action::Version:
        return rt::printAndClose(Program, std::string(Program) + " " + SEVENSEG_VERSION + "\n");
    case vboard::BoardOptions::Action::Usage:
        return rt::usageError(Program, options.error);
    case vboard::BoardOptions::Action::Run:
        break;
    }
    if (!options.screenshot.empty()) {
        if (const QString why = cannotWrite(QString::fromStdString(options.screenshot));
            !why.isEmpty()) {
            rt::complain(Program, "cannot save the screenshot to " + options.screenshot + ": " +
                                      why.toStdString());
            return 2;
        }
    }
    return std::nullopt;
}

// --while-used: a board started for programs lives while any uses it, so
// that one launch's board serves a second launch's window too, and ends when
// the last has gone (a reconnect gets two seconds). One that no program ever
// reaches ends after 20 seconds.
void quitWhenUnused(QTimer &timer, vboard::BoardServer &server, int64_t startNs)
{
    QObject::connect(&timer, &QTimer::timeout,
                     [&server, startNs, lastUsedNs = int64_t(0)]() mutable {
                         const int64_t now = vwire::monotonicNs();
                         if (server.connectionCount() > 0)
                             lastUsedNs = now;
                         else if (lastUsedNs ? now - lastUsedNs >= 2'000'000'000
                                             : now - startNs >= 20'000'000'000)
                             QCoreApplication::quit();
                     });
    timer.start(100);
}

} // namespace

int main(int argc, char **argv)
{
    ensureStandardDescriptors();
    const int signalFd = stopSignalDescriptor();
    // The command line first: a bad option or --version needs no display.
    const vboard::BoardOptions options =
        vboard::parseBoardOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const std::optional<int> done = endsBeforeRunning(options))
        return *done;
    const QString portName = QString::fromStdString(lpt::portTitle(options.base));

    int qtArgc = 1;
    const std::unique_ptr<QCoreApplication> app = makeApplication(qtArgc, argv, options.headless);
    std::string runtimeNote;
    vboard::BoardServer server(options.base, vwire::socketDirectory(&runtimeNote));
    if (!runtimeNote.empty())
        rt::complain(Program, runtimeNote);
    std::unique_ptr<vboard::VcdTrace> trace;
    if (const int failed = setUp(options, portName, server, trace))
        return failed;

    // Running: until a stop signal, or the window is closed.
    QSocketNotifier stopper(signalFd, QSocketNotifier::Read);
    QObject::connect(&stopper, &QSocketNotifier::activated, app.get(), &QCoreApplication::quit);
    const int64_t startNs = vwire::monotonicNs();
    LogSink sink(STDOUT_FILENO);
    QTimer writes;
    QTimer status;
    if (options.log) {
        QObject::connect(&writes, &QTimer::timeout, [&] { logWrites(server, sink, startNs); });
        QObject::connect(&status, &QTimer::timeout, [&] { logStatus(server, sink); });
        writes.start(20);
        status.start(1000);
    }
    QTimer used;
    if (options.whileUsed)
        quitWhenUnused(used, server, startNs);
    const Notices notices(server);
    std::unique_ptr<BoardWindow> window;
    if (!options.headless) {
        window = std::make_unique<BoardWindow>(server, portName);
        window->show();
    }
    int result = app->exec();
    if (window && !options.screenshot.empty()) {
        window->repaint();
        if (!window->grab().save(QString::fromStdString(options.screenshot))) {
            rt::complain(Program, "cannot write " + options.screenshot);
            result = 1; // what was asked for is not there
        }
    }

    server.stop();
    if (trace)
        trace->close();
    tally(server, sink, options.log, startNs);
    ::close(signalFd);
    return rt::closeStandardOutput(Program, result);
}
