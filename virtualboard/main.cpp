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
#include "statusline.h"
#include "stdfds.h"
#include "virtualwire.h"

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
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

    // The command line first: a bad option or --version needs no display.
    const vboard::BoardOptions options =
        vboard::parseBoardOptions(std::vector<std::string>(argv + 1, argv + argc));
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
    const QString portName = QString::fromStdString(lpt::portTitle(options.base));
    if (!options.screenshot.empty()) {
        if (const QString why = cannotWrite(QString::fromStdString(options.screenshot));
            !why.isEmpty()) {
            std::fprintf(stderr, "7segment-board: cannot save the screenshot to %s: %s\n",
                         options.screenshot.c_str(), qPrintable(why));
            return 2;
        }
    }

    // Qt takes no options of ours: only the program's name goes to it.
    int qtArgc = 1;
    std::unique_ptr<QCoreApplication> app;
    if (options.headless) {
        app = std::make_unique<QCoreApplication>(qtArgc, argv);
    } else {
        NoDisplayGuard guard("7segment-board", "run it with --headless to do without a window");
        app = std::make_unique<QApplication>(qtArgc, argv);
        QApplication::setWindowIcon(appIcon());
        QGuiApplication::setDesktopFileName(QStringLiteral("7segment-board"));
    }
    const bool headless = options.headless;
    QCoreApplication::setApplicationName("7segment-board");

    // The trace first: what cannot be written is said before any program
    // can take the board for one that listens.
    std::string why;
    std::unique_ptr<vboard::VcdTrace> vcd;
    if (!options.trace.empty()) {
        const QString name = portName.section(' ', 0, 0);
        vcd = std::make_unique<vboard::VcdTrace>(
            options.trace,
            QStringLiteral("%1 0x%2").arg(name).arg(options.base, 0, 16).toStdString(),
            vwire::monotonicNs(), options.traceLimit);
        if (!vcd->claim(why)) {
            std::fprintf(stderr, "7segment-board: cannot write the trace: %s\n", why.c_str());
            return 2;
        }
    }
    std::string runtimeNote;
    vboard::BoardServer server(options.base, vwire::socketDirectory(&runtimeNote));
    if (!runtimeNote.empty())
        std::fprintf(stderr, "7segment-board: %s\n", runtimeNote.c_str());
    if (!server.listen(why)) {
        std::fprintf(stderr, "7segment-board: %s\n", why.c_str());
        return 1;
    }
    if (vcd) {
        vcd->start();
        if (!vcd->notice().empty())
            std::fprintf(stderr, "7segment-board: trace: %s\n", vcd->notice().c_str());
        server.setTrace(vcd.get());
    }
    const bool logging = options.log;
    server.keepWrites(logging);
    server.start();
    std::fprintf(stderr, "7segment-board: %s listening on %s\n", qPrintable(portName),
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
        if (const uint64_t n = server.takeLetGo())
            std::fprintf(stderr,
                         "7segment-board: let %llu idle program%s go (nothing from %s for %lld "
                         "s) to take a new one\n",
                         static_cast<unsigned long long>(n), n == 1 ? "" : "s",
                         n == 1 ? "it" : "them",
                         static_cast<long long>(vboard::BoardServer::IdleNs / 1'000'000'000));
    });
    turnedAway.start(1000);

    std::unique_ptr<BoardWindow> window;
    if (!headless) {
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
    return rt::closeStandardOutput(Program, result);
}
