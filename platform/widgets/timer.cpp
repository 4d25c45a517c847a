// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "timer.h"

#include "exceptions.h"

#include <QTimerEvent>

namespace {
bool g_refused = false;
}

Timer::Timer(QObject *parent)
    : QObject(parent)
{}

void Timer::setRefusedForTesting(bool refused)
{
    g_refused = refused;
}

void Timer::setInterval(int milliseconds)
{
    m_interval = milliseconds;
    if (enabled()) {
        killTimer(m_id);
        m_id = 0;
        arm();
    }
}

// The platform's timer for this interval, or EOutOfResources with the timer off.
void Timer::arm()
{
    m_id = g_refused ? 0 : startTimer(m_interval, Qt::PreciseTimer);
    if (m_id == 0)
        throw EOutOfResources("Not enough timers available");
}

void Timer::setEnabled(bool on)
{
    if (on == enabled())
        return;
    if (!on) {
        killTimer(m_id);
        m_id = 0;
        return;
    }
    arm();
}

void Timer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_id)
        emit tick();
}
