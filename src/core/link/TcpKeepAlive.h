#pragma once

#include <QtGlobal>

// A connection to a serial device server whose far end vanished without a word (its power cut,
// a cable pulled between) stays open on this side for hours: nothing comes back and nothing
// says why. So every connected socket of a network line is told to give up on such a peer within
// seconds: data sent and not acknowledged for kSilenceMs fails the connection, and an idle one is
// probed from kIdleSeconds on. A seam with one source file per system (TcpKeepAlivePosix.cpp,
// TcpKeepAliveWindows.cpp); where an option is missing, the system's default stays.
namespace TcpKeepAlive {

constexpr int kSilenceMs = 5000;
constexpr int kIdleSeconds = 5;
constexpr int kProbeIntervalSeconds = 1;
constexpr int kProbes = 3;

// Sets the options on a connected socket's descriptor; false when the system refused one.
bool apply(qintptr descriptor);

} // namespace TcpKeepAlive
