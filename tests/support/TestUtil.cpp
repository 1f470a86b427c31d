/*
 * Helpers shared by the tests: a gtest printer for QString, loops that pump the main Qt event loop
 * until a condition holds or time passes, the per-test home folder, and a contact-sheet image
 * writer.
 */
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace test {

bool waitUntil(const std::function<bool()>& predicate, double timeoutSeconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        // On timeout the predicate is asked once more, so a condition that came true during the
        // last sleep still counts as met.
        if (timer.nsecsElapsed() / 1e9 > timeoutSeconds)
            return predicate();
        // Each round runs events for at most 10 ms and then sleeps 0.5 ms, so the loop yields to
        // other threads.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    }
    return true;
}

void drainMainQueue(double seconds)
{
    QElapsedTimer timer;
    timer.start();
    // The do-while runs the queue at least once, even for a duration of 0.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.nsecsElapsed() / 1e9 < seconds);
}

QString home()
{
    return qEnvironmentVariable("VELMORA_HOME");
}

QString saveContactSheet(const QList<QList<QImage>>& rows, const QString& fileName)
{
    if (rows.isEmpty() || rows.first().isEmpty())
        return {};
    int columns = 0;
    for (const QList<QImage>& row : rows)
        columns = std::max(columns, int(row.size()));
    // Every cell takes the size of the first picture, and the longest row sets the column count.
    // Two rows with at most three pictures of 100×50 and a 12 px gap give a sheet of 3×112+12 =
    // 348 by 2×62+12 = 136 pixels.
    const QSize cell = rows.first().first().size();
    const int gap = 12;
    QImage sheet(columns * (cell.width() + gap) + gap, int(rows.size()) * (cell.height() + gap) + gap, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            QImage shot = rows[r][c];
            if (shot.isNull())
                return {};
            // Drawing at a ratio of 1 places each picture at its pixel size, not scaled down by a
            // high-DPI ratio.
            shot.setDevicePixelRatio(1);
            painter.drawImage(gap + c * (cell.width() + gap), gap + r * (cell.height() + gap), shot);
        }
    }
    painter.end();
    const QString path = qEnvironmentVariable("VELMORA_BINARY_DIR", QStringLiteral(".")) + u'/' + fileName;
    return sheet.save(path) ? path : QString();
}

}
