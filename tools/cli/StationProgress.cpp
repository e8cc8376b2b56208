#include "ProgressReporter.h"

#include <algorithm>
#include <cstdio>

#include "protocol/ReplyText.h"

namespace {

constexpr int kBarWidth = 24;
constexpr qint64 kRedrawMs = 100;

QString duration(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int percentOf(quint64 bytes, quint64 total)
{
    if (total == 0)
        return 100;
    return static_cast<int>(std::min<quint64>(bytes, total) * 100 / total);
}

} // namespace

QString ProgressReporter::barText(uint8_t deviceId, quint64 bytes, quint64 totalBytes, qint64 elapsedMs)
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
        const quint64 left = totalBytes > bytes ? totalBytes - bytes : 0;
        text += QStringLiteral("  %1 bytes/s  %2 left")
                    .arg(rate, 0, 'f', 0)
                    .arg(duration(static_cast<qint64>(static_cast<double>(left) / rate + 0.5)));
    }
    return text;
}

QString ProgressReporter::lineText(uint8_t deviceId, int percent, quint64 bytes, quint64 totalBytes)
{
    return QStringLiteral("%1 %2% (%3/%4 bytes)")
        .arg(ReplyText::upgradeDevice(deviceId))
        .arg(percent)
        .arg(bytes)
        .arg(totalBytes);
}

void ProgressReporter::begin(uint8_t deviceId, quint64 totalBytes)
{
    m_deviceId = deviceId;
    m_total = totalBytes;
    m_clock.start();
    m_lastDrawMs = -1;
    m_lastTenth = 0;
    m_drawn = false;
    update(0);
}

void ProgressReporter::update(quint64 bytes)
{
    const qint64 now = m_clock.elapsed();
    if (m_terminal) {
        const bool complete = bytes >= m_total;
        if (m_lastDrawMs >= 0 && now - m_lastDrawMs < kRedrawMs && !complete)
            return;
        m_lastDrawMs = now;
        // Carriage return, the bar, then clear whatever a longer earlier bar left behind.
        const QByteArray text = "\r" + barText(m_deviceId, bytes, m_total, now).toLocal8Bit() + "\033[K";
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        std::fflush(stderr);
        m_drawn = true;
        return;
    }
    const int tenth = percentOf(bytes, m_total) / 10;
    if (tenth <= m_lastTenth)
        return;
    m_lastTenth = tenth;
    const QByteArray text = lineText(m_deviceId, tenth * 10, bytes, m_total).toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fflush(stderr);
}

void ProgressReporter::end()
{
    if (m_terminal && m_drawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    m_drawn = false;
}
