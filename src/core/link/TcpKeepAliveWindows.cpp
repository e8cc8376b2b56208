#include "link/TcpKeepAlive.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

bool TcpKeepAlive::apply(qintptr descriptor)
{
    const SOCKET socket = static_cast<SOCKET>(descriptor);
    // Keep-alive with its idle time and probe interval in one call; the number of probes is the
    // system's (ten).
    tcp_keepalive settings{};
    settings.onoff = 1;
    settings.keepalivetime = kIdleSeconds * 1000;
    settings.keepaliveinterval = kProbeIntervalSeconds * 1000;
    DWORD returned = 0;
    bool ok = WSAIoctl(socket, SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned, nullptr,
                       nullptr) == 0;
#ifdef TCP_MAXRT
    // How long unacknowledged data is sent again before the connection fails, in seconds.
    const DWORD retransmitSeconds = (kSilenceMs + 999) / 1000;
    ok = setsockopt(socket, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char *>(&retransmitSeconds),
                    sizeof retransmitSeconds) == 0 &&
         ok;
#endif
    return ok;
}
