/*
 * Turns on keep-alive for a connected socket and sets each timing option the system's headers
 * define; the result is false if any of them was refused.
 */
#include "link/TcpKeepAlive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

bool set(qintptr descriptor, int level, int option, int value)
{
    return ::setsockopt(static_cast<int>(descriptor), level, option, &value, sizeof value) == 0;
}

} // namespace

bool TcpKeepAlive::apply(qintptr descriptor)
{
    bool ok = set(descriptor, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
    // The call stands before && ok so that an earlier refusal does not skip this option.
    ok = set(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, kIdleSeconds) && ok;
#endif
#ifdef TCP_KEEPINTVL
    ok = set(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, kProbeIntervalSeconds) && ok;
#endif
#ifdef TCP_KEEPCNT
    ok = set(descriptor, IPPROTO_TCP, TCP_KEEPCNT, kProbes) && ok;
#endif
#ifdef TCP_USER_TIMEOUT
    ok = set(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, kSilenceMs) && ok;
#endif
    return ok;
}
