#pragma once

#include <cstdint>

#include <QElapsedTimer>
#include <QString>

// Shows how far the upgrade of one controller is, on standard error.
//
// On a terminal: one bar redrawn in place, with percent, bytes, rate and time left, at most ten
// times a second. Elsewhere (a log file, a pipe): a plain line at every tenth of the way.
class ProgressReporter
{
public:
    explicit ProgressReporter(bool terminal) : m_terminal(terminal) {}

    void begin(uint8_t deviceId, quint64 totalBytes);
    void update(quint64 bytes);
    // Removes the bar, so that the result line stands alone.
    void end();

    // The bar's text for a state, without the carriage return (for tests and for redrawing).
    static QString barText(uint8_t deviceId, quint64 bytes, quint64 totalBytes, qint64 elapsedMs);
    static QString lineText(uint8_t deviceId, int percent, quint64 bytes, quint64 totalBytes);

private:
    bool m_terminal;
    uint8_t m_deviceId = 0;
    quint64 m_total = 0;
    QElapsedTimer m_clock;
    qint64 m_lastDrawMs = -1;
    int m_lastTenth = 0;
    bool m_drawn = false;
};
