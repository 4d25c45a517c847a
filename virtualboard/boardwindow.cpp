// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "boardwindow.h"

#include "placement.h"
#include "statusline.h"
#include "virtualwire.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

namespace {
QAccessibleInterface *readingAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("BoardReading") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
    return nullptr;
}

// What a position reads as, in words: a dark one as "dark".
QString shownWords(const std::string &shown)
{
    QStringList words;
    for (const char c : shown)
        words << (c == ' ' ? QStringLiteral("dark") : QString(QLatin1Char(c)));
    return words.join(QLatin1Char(' '));
}
} // namespace

BoardReading::BoardReading(QWidget *parent)
    : QWidget(parent)
{
    static const bool installed = (QAccessible::installFactory(readingAccessible), true);
    (void)installed;
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

BoardWindow::BoardWindow(vboard::BoardServer &server, const QString &portName, QWidget *parent)
    : BoardWindow(
          Feed{[&server](int64_t nowNs) { return server.snapshot(nowNs); }, &vwire::monotonicNs},
          server.base() == 0x278, portName, parent)
{}

BoardWindow::BoardWindow(Feed feed, bool secondPort, const QString &portName, QWidget *parent)
    : QWidget(parent)
    , m_feed(std::move(feed))
    , m_portName(portName)
    , m_reading(new BoardReading(this))
{
    setWindowTitle(QStringLiteral("7segment board: %1").arg(portName));
    setAccessibleName(QStringLiteral("7segment board: %1").arg(portName));
    // Smaller, the digits and the status line no longer fit.
    setMinimumSize(minimumSizeHint());
    move(placement::boardWindow(secondPort, sizeHint().height()));
    m_frames.start(FrameMs, this);
}

QString BoardWindow::readingText(const QString &portName, const vboard::BoardServer::Snapshot &s)
{
    // What the picture shows, in words.
    QStringList parts{portName};
    for (const std::string &part : vboard::statusParts(s))
        parts << QString::fromStdString(part);
    return QStringLiteral("shows %1; %2")
        .arg(shownWords(s.shown), parts.join(QStringLiteral(", ")));
}

QString BoardWindow::statusText(const QString &portName, const vboard::BoardServer::Snapshot &s)
{
    QStringList parts{portName};
    for (const std::string &part : vboard::statusParts(s))
        parts << QString::fromStdString(part);
    // No-break spaces within a part, so that a line breaks between parts only.
    for (QString &part : parts)
        part.replace(QLatin1Char(' '), QChar(0x00A0));
    return parts.join(QStringLiteral("  |  "));
}

namespace {
// A status without its figures: what changes in words, not in counts.
QString wordsOf(const QString &status)
{
    QString words;
    for (const QChar c : status)
        if (!c.isDigit())
            words += c;
    return words;
}
} // namespace

void BoardWindow::timerEvent(QTimerEvent *)
{
    const int64_t now = m_feed.nowNs();
    m_snapshot = m_feed.snapshot(now);
    const QString title =
        QStringLiteral("7segment board: %1").arg(m_portName) +
        (m_snapshot.mirrorOf.empty()
             ? QString()
             : QStringLiteral(", mirror of %1").arg(QString::fromStdString(m_snapshot.mirrorOf)));
    if (windowTitle() != title)
        setWindowTitle(title);
    bool changed = false;
    // The figures (passes a second, lit time) are taken once a second, as the
    // log takes them: counted over a sliding second they would flip between
    // neighbours several times a second. A change in words, or in what the
    // board reads, is taken at once.
    if (QString status = statusText(m_portName, m_snapshot);
        m_snapshot.shown != m_shown ||
        (status != m_status &&
         (now - m_statusNs >= 1'000'000'000 || wordsOf(status) != wordsOf(m_status)))) {
        m_status = std::move(status);
        m_statusNs = now;
        m_shown = m_snapshot.shown;
        changed = true;
        // A screen reader reads the board from here; it is painted only.
        const QString reading = readingText(m_portName, m_snapshot);
        setAccessibleDescription(reading);
        m_reading->setAccessibleName(
            QStringLiteral("%1 shows %2").arg(m_portName, shownWords(m_snapshot.shown)));
        m_reading->setAccessibleDescription(reading);
    }
    // A third of the way to the picture each frame: about 0.1 s to follow it;
    // within half a step an eye tells apart, the picture itself, so that the
    // drawing stops creeping towards it (and repainting, seconds later).
    const vboard::Levels target = vboard::BoardModel::perceived(m_snapshot.seen);
    for (int p = 0; p < vboard::Positions; ++p)
        for (int s = 0; s < vboard::Segments; ++s) {
            double &drawn = m_drawn[p][s];
            drawn += (target[p][s] - drawn) / 3;
            if (std::abs(target[p][s] - drawn) < JustSeenStep / 2)
                drawn = target[p][s];
            // Brightness steps under 4 % are below what an eye tells apart
            // (a pass's jitter makes them all the time): no repaint for them.
            changed = changed || std::abs(drawn - m_painted[p][s]) >= JustSeenStep;
        }
    // A steady display is drawn once, not thirty times a second, and looked
    // at less often while it stays so; the first change brings the frames back.
    if (changed)
        update();
    m_steadyFrames = changed ? 0 : m_steadyFrames + 1;
    const int interval = m_steadyFrames >= SteadyFrames ? SteadyFrameMs : FrameMs;
    if (interval != m_frameMs) {
        m_frameMs = interval;
        m_frames.start(interval, this);
    }
}

void BoardWindow::drawDigit(QPainter &painter, const QRectF &box,
                            const std::array<double, 8> &levels)
{
    // Segment a..g as bars on a slanted 1 x 2 grid, then the decimal point.
    const double w = box.width() * 0.72, h = box.height() * 0.9, t = w * 0.16;
    const double x0 = box.left() + box.width() * 0.08, y0 = box.top() + box.height() * 0.05;
    const auto bar = [&](double x, double y, bool horizontal) {
        QPainterPath path;
        const double l = horizontal ? w - t : h / 2 - t;
        if (horizontal) {
            path.moveTo(x, y);
            path.lineTo(x + t / 2, y - t / 2);
            path.lineTo(x + l - t / 2, y - t / 2);
            path.lineTo(x + l, y);
            path.lineTo(x + l - t / 2, y + t / 2);
            path.lineTo(x + t / 2, y + t / 2);
        } else {
            path.moveTo(x, y);
            path.lineTo(x + t / 2, y + t / 2);
            path.lineTo(x + t / 2, y + l - t / 2);
            path.lineTo(x, y + l);
            path.lineTo(x - t / 2, y + l - t / 2);
            path.lineTo(x - t / 2, y + t / 2);
        }
        path.closeSubpath();
        return path;
    };
    const double left = x0 + t / 2, right = x0 + w - t / 2, half = h / 2;
    const QPainterPath segments[7] = {
        bar(left, y0 + t / 2, true),                // a
        bar(right, y0 + t / 2, false),              // b
        bar(right, y0 + half + t / 2, false),       // c
        bar(left, y0 + h + t / 2 - t, true),        // d
        bar(left, y0 + half + t / 2, false),        // e
        bar(left, y0 + t / 2, false),               // f
        bar(left, y0 + half + t / 2 - t / 2, true), // g
    };
    // Levels come as an eye finds the segments (BoardModel::perceived); an
    // unlit one stays faintly visible.
    const auto colour = [&](double lit) {
        return QColor::fromRgbF(0.22 + 0.78 * lit, 0.04 + 0.10 * lit, 0.04 + 0.06 * lit);
    };
    painter.setPen(Qt::NoPen);
    for (int s = 0; s < 7; ++s) {
        painter.setBrush(colour(levels[s]));
        painter.drawPath(segments[s]);
    }
    painter.setBrush(colour(levels[7]));
    painter.drawEllipse(QPointF(x0 + w + t * 0.9, y0 + h), t * 0.6, t * 0.6);
}

void BoardWindow::resizeEvent(QResizeEvent *)
{
    m_reading->setGeometry(rect());
}

void BoardWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(20, 12, 12));
    // The status line takes the lines it needs at this width; the digits
    // keep their shape in what is left, centred, however the window is sized.
    m_painted = m_drawn;
    const QString &status = m_status;
    const QRectF text(8, 0, width() - 16, height());
    double statusHeight =
        std::max(36.0, painter.boundingRect(text, Qt::TextWordWrap, status).height() + 8);
    // Made smaller than its minimum from outside (a window manager may allow
    // it), the window gives up the status line before the digits.
    const bool statusFits = height() - statusHeight >= height() / 2.0;
    if (!statusFits)
        statusHeight = 0;
    const QRectF area(0, 12, width(), std::max(0.0, height() - statusHeight - 24));
    const double cell = std::min(area.width() / 4, area.height() * DigitAspect);
    const double left = area.left() + (area.width() - 4 * cell) / 2;
    const double top = area.top() + (area.height() - cell / DigitAspect) / 2;
    for (int p = 0; p < vboard::Positions; ++p)
        drawDigit(painter,
                  QRectF(left + p * cell + cell * 0.08, top, cell * 0.84, cell / DigitAspect),
                  m_drawn[p]);
    if (!statusFits)
        return;
    painter.setPen(QColor(200, 200, 200));
    painter.drawText(QRectF(8, height() - statusHeight, width() - 16, statusHeight),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, status);
}
