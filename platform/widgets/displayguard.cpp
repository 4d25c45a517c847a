// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "displayguard.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Where a message came from: Qt's own strings, alive for the process.
struct Held {
    QtMsgType type;
    const char *file;
    int line;
    const char *function;
    const char *category;
    QString text;
};

QtMessageHandler g_previous = nullptr;
const char *g_program = "";
const char *g_remedy = "";
// Messages Qt sends while the guard lives, kept in the order they came and passed on by the
// destructor.
std::vector<Held> g_held;

// Qt's fatal message (the abort without a display) becomes our one line and status 1; _exit skips
// stdio flushing and atexit handlers, so stderr is flushed by hand first.
void holdBack(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(NoDisplayGuard::line(g_program, g_remedy)));
        std::fflush(stderr);
        ::_exit(1);
    }
    g_held.push_back({type, context.file, context.line, context.function, context.category, text});
}

} // namespace

NoDisplayGuard::NoDisplayGuard(const char *program, const char *remedy)
{
    g_program = program;
    g_remedy = remedy;
    // The previous handler is kept for the destructor to put back; these globals hold one guard's
    // state, so one guard lives at a time.
    g_previous = qInstallMessageHandler(holdBack);
}

NoDisplayGuard::~NoDisplayGuard()
{
    qInstallMessageHandler(g_previous);
    // The previous handler is back in place, so qt_message_output hands each held message to it;
    // exchange empties the store as it is read.
    for (const Held &held : std::exchange(g_held, {}))
        qt_message_output(held.type,
                          QMessageLogContext(held.file, held.line, held.function, held.category),
                          held.text);
}

QString NoDisplayGuard::line(const char *program, const char *remedy)
{
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    QString why;
    // With DISPLAY set the reason names its value, even when WAYLAND_DISPLAY is set too; the
    // Wayland value is named only when DISPLAY is empty. A non-empty QT_QPA_PLATFORM is blamed
    // before either.
    if (x11.isEmpty() && wayland.isEmpty())
        why = QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    else if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        why = QStringLiteral("the window system QT_QPA_PLATFORM=%1 cannot be used")
                  .arg(QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")));
    else
        why = QStringLiteral("cannot reach the display %1")
                  .arg(QString::fromLocal8Bit(x11.isEmpty() ? wayland : x11));
    return QStringLiteral("%1: no display to open a window on (%2); %3")
        .arg(QString::fromLocal8Bit(program), why, QString::fromLocal8Bit(remedy));
}
