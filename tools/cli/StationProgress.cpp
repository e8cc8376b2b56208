/*
 * Keeps one Row per port and turns the station's calls into progress output. On a terminal, draw()
 * rewrites every row in place with cursor-up and erase-to-end-of-line sequences, at most once per
 * 100 ms unless forced; elsewhere, update() writes a plain line each time a row reaches a new
 * tenth of its total. setStatus() and begin() switch a row between a status text and a running
 * bar. printTo() erases the drawn rows, writes its line and redraws, so output stays above the
 * rows. m_drawnRows counts the rows on screen, which erase() and the next draw() rely on.
 */
#include "StationProgress.h"

#include <algorithm>
#include <cstdio>

#include "protocol/ReplyText.h"

namespace {

// With 24 cells, 50% gives 50 * 24 / 100 = 12 '#' and 12 '-'.
constexpr int kBarWidth = 24;
constexpr qint64 kRedrawMs = 100;
constexpr int kDefaultColumns = 80;

// Minutes and zero-padded seconds, with no hours: 125 gives "2:05" and 3700 gives "61:40".
QString duration(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Rounds down and caps bytes at total, so the result never passes 100; a zero total counts as
// complete rather than dividing by zero. 1023 of 2048 gives 49.
int percentOf(quint64 bytes, quint64 total)
{
    if (total == 0)
        return 100;
    return static_cast<int>(std::min<quint64>(bytes, total) * 100 / total);
}

// Flushed after each write so that rows and lines show at once on a buffered stream.
void write(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

// Ports are shown only with two or more lines; m_portWidth is the longest port name, so every
// prefix lines up.
StationProgress::StationProgress(bool terminal, const QStringList &ports, int columns,
                                 std::FILE *progressStream, std::FILE *outputStream)
    : m_terminal(terminal), m_columns(columns > 0 ? columns : kDefaultColumns), m_progress(progressStream),
      m_output(outputStream), m_showPort(ports.size() > 1)
{
    for (const QString &port : ports) {
        Row row;
        row.port = port;
        m_rows.push_back(row);
        m_portWidth = std::max(m_portWidth, static_cast<int>(port.size()));
    }
}

// 3000 of 12000 bytes after 1500 ms: 25%, 6 '#', 2000 bytes/s, and 9000 / 2000 + 0.5 = 5 s, shown
// as "0:05". Rate and time left need some elapsed time and some bytes, because both divide by
// them.
QString StationProgress::barText(uint8_t deviceId, quint64 bytes, quint64 totalBytes, qint64 elapsedMs)
{
    const int percent = percentOf(bytes, totalBytes);
    const int filled = percent * kBarWidth / 100;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(kBarWidth - filled, QLatin1Char('-'));
    QString text = QStringLiteral("%1 [%2] %3% %4/%5 bytes")
                       .arg(ReplyText::upgradeDevice(deviceId), bar)
                       .arg(percent, 3)
                       .arg(bytes)
                       .arg(totalBytes);
    if (elapsedMs > 0 && bytes > 0) {
        const double rate = static_cast<double>(bytes) * 1000.0 / static_cast<double>(elapsedMs);
        // Clamped to 0 when more bytes than the total were reported.
        const quint64 left = totalBytes > bytes ? totalBytes - bytes : 0;
        text += QStringLiteral("  %1 bytes/s  %2 left")
                    .arg(rate, 0, 'f', 0)
                    .arg(duration(static_cast<qint64>(static_cast<double>(left) / rate + 0.5)));
    }
    return text;
}

QString StationProgress::lineText(uint8_t deviceId, int percent, quint64 bytes, quint64 totalBytes)
{
    return QStringLiteral("%1 %2% (%3/%4 bytes)")
        .arg(ReplyText::upgradeDevice(deviceId))
        .arg(percent)
        .arg(bytes)
        .arg(totalBytes);
}

QString StationProgress::withPort(int row, const QString &text) const
{
    return prefixed(m_rows.at(static_cast<std::size_t>(row)).port, text);
}

// The negative field width pads on the right, so each text starts in the same column.
QString StationProgress::prefixed(const QString &port, const QString &text) const
{
    return m_showPort ? QStringLiteral("%1  %2").arg(port, -m_portWidth).arg(text) : text;
}

// A running row computes its rate from the row's clock at the moment of drawing.
QString StationProgress::rowText(const Row &row) const
{
    QString text =
        prefixed(row.port,
                 row.running ? barText(row.deviceId, row.bytes, row.total, row.clock.elapsed()) : row.status);
    // A row that wraps would break the redrawing in place.
    if (text.size() >= m_columns)
        text.truncate(m_columns - 1);
    return text;
}

// Forced, so the new status is shown even within 100 ms of the last redraw.
void StationProgress::setStatus(int row, const QString &text)
{
    Row &line = m_rows.at(static_cast<std::size_t>(row));
    line.running = false;
    line.status = text;
    if (m_terminal)
        draw(true);
}

// Resets bytes, clock and lastTenth, so the next controller on a row starts its bar, rate and
// tenths afresh.
void StationProgress::begin(int row, uint8_t deviceId, quint64 totalBytes)
{
    Row &line = m_rows.at(static_cast<std::size_t>(row));
    line.running = true;
    line.deviceId = deviceId;
    line.bytes = 0;
    line.total = totalBytes;
    line.clock.start();
    line.lastTenth = 0;
    if (m_terminal)
        draw(true);
}

// On a terminal, redraws are throttled except when bytes reach the total, so 100% is always drawn.
// Otherwise 2500 of 10000 gives tenth 2 and prints "20%"; 2999 prints nothing more. 0% is never
// printed, as lastTenth starts at 0.
void StationProgress::update(int row, quint64 bytes)
{
    Row &line = m_rows.at(static_cast<std::size_t>(row));
    line.bytes = bytes;
    if (m_terminal) {
        draw(bytes >= line.total);
        return;
    }
    const int tenth = percentOf(bytes, line.total) / 10;
    if (tenth <= line.lastTenth)
        return;
    line.lastTenth = tenth;
    write(m_progress,
          withPort(row, lineText(line.deviceId, tenth * 10, bytes, line.total)).toLocal8Bit() + '\n');
}

void StationProgress::print(const QString &line)
{
    printTo(m_output, line);
}

void StationProgress::printError(const QString &line)
{
    printTo(m_progress, line);
}

// Erasing first puts the line where the rows were; the redraw then puts the rows below it.
void StationProgress::printTo(std::FILE *stream, const QString &line)
{
    if (m_terminal)
        erase();
    write(stream, line.toLocal8Bit() + '\n');
    if (m_terminal)
        draw(true);
}

void StationProgress::finish()
{
    if (m_terminal)
        erase();
}

void StationProgress::draw(bool force)
{
    if (!force && m_sinceDraw.isValid() && m_sinceDraw.elapsed() < kRedrawMs)
        return;
    m_sinceDraw.start();
    QByteArray text;
    // Back to the first row, then each row over what stood there.
    if (m_drawnRows > 0)
        text += "\033[" + QByteArray::number(m_drawnRows) + "A";
    // The carriage return starts each row at column 0, and the erase to end of line removes what a
    // longer earlier text left.
    for (const Row &row : m_rows)
        text += "\r" + rowText(row).toLocal8Bit() + "\033[K\n";
    m_drawnRows = static_cast<int>(m_rows.size());
    write(m_progress, text);
}

// Moves up over the drawn rows and clears to the end of the screen; with no rows drawn nothing is
// written.
void StationProgress::erase()
{
    if (m_drawnRows == 0)
        return;
    write(m_progress, "\033[" + QByteArray::number(m_drawnRows) + "A\r\033[J");
    m_drawnRows = 0;
}

void StationProgress::ring()
{
    std::fputc('\a', m_progress);
    std::fflush(m_progress);
}
