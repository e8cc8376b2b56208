#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include "sim/LineWriter.h"

class QSocketNotifier;

// One end of the simulator's line that a client reaches: the master side of the pseudo-terminal
// (or a serial device), or the socket of one TCP client. Each end reads what its client sends and
// writes the answers to that client's requests, paced as the line is (its own LineWriter): two
// clients on two ends each see a line of their own to the same devices.
//
// A terminal that nobody holds open reads nothing but errors, without end: its end stops
// listening for a while and looks again. A socket whose client has gone reads its end of file:
// its end tells closed(), and the simulator lets it go.
class SimEnd : public QObject
{
    Q_OBJECT

public:
    enum class Kind
    {
        Line,   // a terminal or serial device; the descriptor stays its owner's
        Socket, // a TCP client; the end owns the descriptor and closes it
    };

    // An answer to a chunk, queued on this end and not yet on its way.
    struct WaitingChunkAnswer
    {
        uint8_t deviceId;
        uint32_t chunk;
        int64_t leavesNs;
    };

    SimEnd(int fd, Kind kind, const QString &name, QObject *parent = nullptr);
    ~SimEnd() override;

    Kind kind() const { return m_kind; }
    // What the log calls it: the terminal's path, or "tcp client 127.0.0.1:40122".
    QString name() const { return m_name; }
    LineWriter &writer() { return m_writer; }
    // Bytes read from the client and not yet cut into frames.
    QByteArray &received() { return m_received; }
    std::vector<WaitingChunkAnswer> &waitingChunkAnswers() { return m_waiting; }
    // Reads and writes nothing more; a socket's client sees its connection end now.
    void shut();

signals:
    // New bytes are in received(); arrivedNs is when their last byte was in, at the line's pace.
    void arrived(int64_t arrivedNs);
    // The socket's client closed its side, or the socket failed.
    void closed(const QString &reason);
    void logLine(const QString &line);

private:
    void onReadable();

    int m_fd;
    Kind m_kind;
    QString m_name;
    LineWriter m_writer;
    QByteArray m_received;
    std::vector<WaitingChunkAnswer> m_waiting;
    QSocketNotifier *m_readNotifier; // a child: deleted with the end at the latest
    QTimer m_readRetry;
    bool m_readStalled = false;
    bool m_closed = false;
};
