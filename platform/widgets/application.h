// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

// The application object: the message loop, the title, and the default handler
// that shows an exception escaping an event handler in an error box and goes on.
class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    static TApplication *instance();

    // The program file's name without folder, cut at its first full stop, every
    // character after the first in lower case.
    static QString titleFromPath(const QString &programPath);
    QString title() const { return m_title; }

    // What an event handler runs through: an exception it lets escape is shown.
    template <typename Handler> static void dispatch(Handler &&handler)
    {
        try {
            handler();
        } catch (...) {
            if (TApplication *app = instance())
                app->handleException(std::current_exception());
            else
                reportWithoutApplication(std::current_exception());
        }
    }
    void handleException(const std::exception_ptr &error);

    // Where error boxes go; by default a modal box with an error icon and one OK
    // button, whose own loop keeps timers ticking. Tests put a recorder here.
    using ErrorBox = std::function<void(const QString &caption, const QString &text)>;
    void setErrorBox(ErrorBox box);

    // The signals that end a program (rt::EndingSignals) end the message loop
    // as closing the window does, after what it is doing: a refresh pass
    // ends dark, so the display is dark. SIGPIPE and SIGXFSZ are set aside.
    void quitOnEndingSignals();

    // The error box's text for an exception: its message with a full stop.
    static QString messageOf(const std::exception_ptr &error);

    // While one is held (a refresh pass runs), the user's input (keys,
    // clicks, the wheel, touch, an input method's text) waits, and is
    // delivered in the order it came when the last hold ends; what is no
    // input (a close, a repaint, an ending signal, a timer) goes on.
    class InputHold {
    public:
        InputHold();
        ~InputHold();
        InputHold(const InputHold &) = delete;
        InputHold &operator=(const InputHold &) = delete;
    };
    bool notify(QObject *receiver, QEvent *event) override;

private:
    static void reportWithoutApplication(const std::exception_ptr &error);
    static void showModalBox(const QString &caption, const QString &text);

    QString m_title;
    ErrorBox m_errorBox;
};
