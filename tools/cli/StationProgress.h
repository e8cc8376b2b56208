#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

// Shows how far each line of a station is, on standard error, and keeps the result lines on
// standard output readable beside it.
//
// On a terminal: one row per line redrawn in place (controller, bar, percent, bytes, rate,
// time left), at most ten times a second; a line printed meanwhile goes above the rows.
// Elsewhere (a log file, a pipe): a plain line at every tenth of each controller's way.
// With more than one line, every row and line starts with its port.
class StationProgress
{
public:
    // columns: the terminal's width (longer rows are cut, so that none wraps); 0 for 80. Rows and
    // problems go to progressStream, lines of output to outputStream.
    StationProgress(bool terminal, const QStringList &ports, int columns = 0,
                    std::FILE *progressStream = stderr, std::FILE *outputStream = stdout);

    // A line's state between upgrades ("asking for versions", "done").
    void setStatus(int row, const QString &text);
    void begin(int row, uint8_t deviceId, quint64 totalBytes);
    void update(int row, quint64 bytes);
    // A line of output on standard output, and a problem on standard error.
    void print(const QString &line);
    void printError(const QString &line);
    // The terminal's bell, on standard error.
    void ring();
    // Removes the rows, so that what follows stands alone.
    void finish();

    // The text of a line with its port when the station has several, as print() writes it.
    QString withPort(int row, const QString &text) const;

    // A row's text for a state, and a plain line's (for tests and for drawing).
    static QString barText(uint8_t deviceId, quint64 bytes, quint64 totalBytes, qint64 elapsedMs);
    static QString lineText(uint8_t deviceId, int percent, quint64 bytes, quint64 totalBytes);

private:
    struct Row
    {
        QString port;
        QString status;
        bool running = false;
        uint8_t deviceId = 0;
        quint64 bytes = 0;
        quint64 total = 0;
        QElapsedTimer clock;
        int lastTenth = 0;
    };

    QString prefixed(const QString &port, const QString &text) const;
    QString rowText(const Row &row) const;
    void printTo(std::FILE *stream, const QString &line);
    void draw(bool force);
    void erase();

    bool m_terminal;
    int m_columns;
    std::FILE *m_progress;
    std::FILE *m_output;
    int m_portWidth = 0;
    bool m_showPort;
    std::vector<Row> m_rows;
    QElapsedTimer m_sinceDraw;
    int m_drawnRows = 0;
};
