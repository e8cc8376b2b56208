#pragma once

#include <QString>

// Where a line reached over the network lives: "tcp://HOST:PORT", the raw TCP port of a serial
// device server (one serial port per TCP port). HOST is a name, an IPv4 address or an IPv6
// address in brackets ("tcp://[::1]:2000"); PORT is 1 to 65535.
//
// The scheme is matched without regard to case; the name() of an address is written one way
// (scheme and host in lower case, the port without leading zeros), so that two spellings of the
// same address compare equal.
class TcpAddress
{
public:
    static constexpr const char *kScheme = "tcp://";

    // Whether name is meant as a network line (it starts with the scheme), well formed or not.
    static bool isTcpName(const QString &name);

    // The address name stands for. Invalid when it is not well formed; error() then says why in
    // words a user can act on, to follow the name ("no port number (write tcp://HOST:PORT, ...)").
    static TcpAddress parse(const QString &name);

    // In a list of entries separated by ':' (ZOVIZ_EXTRA_PORTS), the length of the entry that
    // starts at from: up to the next ':', except that a network line's own ':' (before its port,
    // and inside an IPv6 address in brackets) belongs to it.
    static int entryLength(const QString &list, int from);

    bool isValid() const { return m_port != 0; }
    QString error() const { return m_error; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    QString name() const;

private:
    static TcpAddress invalid(const QString &error);

    QString m_host;
    quint16 m_port = 0;
    QString m_error;
};
