// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "application.h"

#include "signals.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QStyleFactory>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The write end of the pipe a signal is told through: a handler may only
// write, the loop reads and quits.
int g_signalWrite = -1;

void tellLoop(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_signalWrite, &byte, 1);
    errno = saved;
}

// Input first, timers when no input waits. Qt's glib event loop may run a
// timer that fell due during a long refresh pass before the input that came
// meanwhile, so a Cancel or a close waited a whole pass more; Qt's own loop
// takes what the window system sent right after the pass, before the next
// tick. Chosen before the application object makes its loop; a user's own
// QT_NO_GLIB stands.
int &withInputBeforeTimers(int &argc)
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    return argc;
}

// The holds in force, whether the input that came meanwhile waits for its
// delivery, and that input, oldest first. Only the window's thread holds and
// delivers input; others only look.
std::atomic<int> g_holds{0};
std::atomic<bool> g_deliveryDue{false};
std::deque<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> g_held;

// What a user does to the window, as the window system delivers it: the
// events that can run a handler.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

TApplication::InputHold::InputHold()
{
    ++g_holds;
}

// Delivered from the loop, not from where the last hold ends: that is
// within a timer's handler, and a timer is not run again while its handler
// runs, so an error box opened there would have no passes behind it. Until
// then, input that comes joins the queue behind what was held.
TApplication::InputHold::~InputHold()
{
    if (--g_holds > 0 || g_held.empty() || g_deliveryDue)
        return;
    g_deliveryDue = true;
    QMetaObject::invokeMethod(
        instance(),
        [] {
            g_deliveryDue = false;
            // A handler run here may open an error box, whose own loop then
            // delivers the rest (its passes hold in turn).
            while (g_holds == 0 && !g_deliveryDue && !g_held.empty()) {
                auto [receiver, event] = std::move(g_held.front());
                g_held.pop_front();
                if (receiver)
                    QCoreApplication::sendEvent(receiver, event.get());
            }
        },
        Qt::QueuedConnection);
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    if ((g_holds.load(std::memory_order_relaxed) > 0 ||
         g_deliveryDue.load(std::memory_order_relaxed)) &&
        isUserInput(event->type())) {
        g_held.emplace_back(receiver, event->clone());
        return true;
    }
    return QApplication::notify(receiver, event);
}

TApplication::TApplication(int &argc, char **argv)
    : QApplication(withInputBeforeTimers(argc), argv)
    , m_title(titleFromPath(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString()))
    , m_errorBox(&TApplication::showModalBox)
{
    setStyle(QStyleFactory::create("Fusion"));
    setApplicationName(m_title);
}

// Input still held goes with the application whose windows it was for.
TApplication::~TApplication()
{
    g_held.clear();
}

void TApplication::quitOnEndingSignals()
{
    rt::ignoreWriteSignals();
    int fds[2];
    if (g_signalWrite >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_signalWrite = fds[1];
    auto *notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [fd = fds[0]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        // Closed first, so that a pass on a slow device ends at its next look.
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = tellLoop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : rt::EndingSignals)
        ::sigaction(signal, &action, nullptr);
}

TApplication *TApplication::instance()
{
    return qobject_cast<TApplication *>(QCoreApplication::instance());
}

QString TApplication::titleFromPath(const QString &programPath)
{
    QString name = QFileInfo(programPath).fileName().section('.', 0, 0);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString TApplication::messageOf(const std::exception_ptr &error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown exception");
    }
    if (!text.endsWith('.'))
        text += '.';
    return text;
}

void TApplication::handleException(const std::exception_ptr &error)
{
    m_errorBox(m_title, messageOf(error));
}

// Without an application object there is no box to show; the message still goes out.
void TApplication::reportWithoutApplication(const std::exception_ptr &error)
{
    std::fprintf(stderr, "%s\n", qPrintable(messageOf(error)));
}

void TApplication::setErrorBox(ErrorBox box)
{
    m_errorBox = box ? std::move(box) : &showModalBox;
}

// Over the window the user works in, so that window managers keep the two together.
void TApplication::showModalBox(const QString &caption, const QString &text)
{
    QWidget *owner = activeWindow();
    if (!owner)
        for (QWidget *widget : topLevelWidgets())
            if (widget->isVisible() && widget->isWindow()) {
                owner = widget;
                break;
            }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
