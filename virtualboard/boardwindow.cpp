#include "boardwindow.h"

#include "virtualwire.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <algorithm>

BoardWindow::BoardWindow(vboard::BoardServer &server, const QString &portName, QWidget *parent)
    : QWidget(parent)
    , m_server(server)
    , m_portName(portName)
{
    setWindowTitle(QStringLiteral("7segment board: %1").arg(portName));
    // Beside the program's window (placed at 202, 116 and 249 wide), not over it.
    move(202 + 249 + 8, 116);
    startTimer(33);
}

const QString BoardWindow::NotConfigured =
    QStringLiteral("not configured: choose the port again in 7segment, or restart it");

QString BoardWindow::passesText(std::size_t passes)
{
    return passes == 1 ? QStringLiteral("1 pass/s") : QStringLiteral("%1 passes/s").arg(passes);
}

QString BoardWindow::statusText(const QString &portName, const vboard::BoardServer::Snapshot &s)
{
    QStringList parts{portName, s.configured ? QStringLiteral("configured") : NotConfigured,
                      passesText(s.passesPerSecond), QStringLiteral("%1 lost writes").arg(s.lost)};
    if (s.malformed > 0)
        parts << QStringLiteral("%1 malformed messages").arg(s.malformed);
    if (s.connections > 1)
        parts << QStringLiteral("%1 programs connected%2")
                     .arg(s.connections)
                     .arg(s.mixed ? QStringLiteral(" (mixed reading)") : QString());
    return parts.join(QStringLiteral("  |  "));
}

void BoardWindow::timerEvent(QTimerEvent *)
{
    m_snapshot = m_server.snapshot(vwire::monotonicNs());
    update();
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
    // A multiplexed display is lit a fraction of the time; the eye sees the
    // brightest segment as full, and the rest relative to it.
    double brightest = 0;
    for (const auto &digit : m_snapshot.brightness)
        brightest = std::max(brightest, *std::max_element(digit.begin(), digit.end()));
    const auto colour = [&](double level) {
        const double lit = brightest > 0.005 ? std::clamp(level / brightest, 0.0, 1.0) : 0.0;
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

void BoardWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(20, 12, 12));
    const double statusHeight = 36;
    const double cell = width() / 4.0;
    for (int p = 0; p < vboard::Positions; ++p)
        drawDigit(painter,
                  QRectF(p * cell + cell * 0.08, 12, cell * 0.84, height() - statusHeight - 24),
                  m_snapshot.brightness[p]);
    painter.setPen(QColor(200, 200, 200));
    painter.drawText(QRectF(8, height() - statusHeight, width() - 16, statusHeight),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                     statusText(m_portName, m_snapshot));
}
