#pragma once

#include <QString>
#include <QtGlobal>

// The simulator's reads and writes on a descriptor: a terminal's or a serial device's (where the
// system has them), or the socket of a TCP client, which the simulator takes over from Qt's
// server and serves without Qt's buffering, so that its pacing decides when each byte leaves.
// One source file per system.
namespace SimIo {

struct Result
{
    qint64 bytes = 0;        // moved; > 0 unless one of the below
    bool wouldBlock = false; // nothing can move now: wait for the descriptor
    bool endOfFile = false;  // read: the other side has closed
    QString error;           // failed, and why
};

// Reads up to size bytes.
Result read(int fd, bool socket, char *data, qint64 size);
// Writes up to size bytes; a socket whose client has gone fails, without a signal.
Result write(int fd, bool socket, const char *data, qint64 size);

// A client's socket as the simulator serves it: non-blocking, not inherited by programs it
// starts, and without Nagle's delay (each answer leaves as the line lets it go).
void prepareSocket(int fd);
// "127.0.0.1:40122", or "an unknown peer".
QString peerOf(int fd);
// Sends text if the socket takes it at once, and closes the socket.
void refuseSocket(int fd, const char *text);
// Ends the connection both ways; the descriptor stays open until closeSocket().
void shutdownSocket(int fd);
void closeSocket(int fd);

} // namespace SimIo
