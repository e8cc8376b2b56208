#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "protocol/ReceivedFrame.h"
#include "sim/LinkPath.h"
#include "sim/ReplyFaults.h"
#include "sim/SimBoards.h"
#include "sim/SimDevice.h"
#include "sim/SimEnd.h"
#include "sim/SimLine.h"
#include "sim/SimPlug.h"
#include "sim/SimTcpServer.h"

// A line of simulated motor speed controllers, served on a pseudo-terminal or a serial device,
// on a TCP port of this machine (as a serial device server serves a serial port), or on both.
//
// Everything runs on the thread's event loop: a read notification cuts frames from the line
// with the core's frame extraction, each device the frame is addressed to answers, and the answers
// are framed with the core's frame builder and written out, in device order, through the line
// faults and the pacing that are switched on. A device's reply timing may hold an answer back;
// the answers behind it wait, as they would on a line. A client in the same event loop (a test) or in
// another process (the window, the command-line tool) opens path() like any serial port, or
// connects to tcpAddress(). The answers go back to the end (SimEnd) the request came in on.
//
//   client --request--> [extractFrame] --frame--> SimDevice::handle (each addressed device)
//   client <--reply---- [pacer, adapter hold, writer] <--faults-- buildFrame(command, to PC, from type/id)
//
// Devices are on the line from the start (addDevice), or are plugged in and pulled out while it
// runs (plug, pull), as on a bench: a controller plugged in is a board known by its CPU
// identifier, which boots before it answers; one pulled out keeps what its flash stored, and
// comes back as the same board when that CPU identifier is plugged in again.
class DeviceSimulator : public QObject
{
    Q_OBJECT

public:
    using LogSink = std::function<void(const QString &line)>;
    using Plug = SimPlug;
    using ControllerSetup = std::function<void(SimDevice &device)>;
    static constexpr int kDefaultReplugDelayMs = 300;
    static constexpr int kDefaultBootMs = SimPlug::kDefaultBootMs;

    explicit DeviceSimulator(QObject *parent = nullptr);
    ~DeviceSimulator() override;

    // Adds a controller, there from the start and answering at once; null when the ID is
    // already on the line or is the broadcast ID 255.
    SimDevice *addDevice(uint8_t id);
    // The device of this type and ID on the line, or null.
    SimDevice *device(uint8_t id, uint8_t type = MOTOR_DRIVER) const;
    // The devices on the line, in answering order (those plugged in after those added, in the
    // order they came).
    const std::vector<std::unique_ptr<SimDevice>> &devices() const { return m_devices; }

    // Puts a controller on the line, as a board plugged into the running bus: from now on it
    // answers under plug.id, once its boot is over. If a board of that type with that CPU
    // identifier was pulled out before, that same board comes back (its stored image, versions
    // and counters kept; its transfer was lost when it was pulled), under the ID given now.
    // Null, with a one-line error, when a device of that type and ID is on the line, a board
    // with that CPU identifier is on it already, or the ID is the broadcast 255.
    SimDevice *plug(const Plug &plug, QString *error = nullptr);
    // Takes the device of this type and ID off the line, as at a power cut: its transfer in
    // progress is lost, and what it has not yet sent never leaves. It is kept, so its pointer
    // stays valid and it can be plugged back in. False, with a one-line error, when no such
    // device is on the line.
    bool pull(uint8_t id, uint8_t type = MOTOR_DRIVER, QString *error = nullptr);
    // The board of this type with this CPU identifier, on the line or pulled out; null when the
    // simulator has none.
    SimDevice *controller(const std::array<uint8_t, 4> &cpuId, uint8_t type = MOTOR_DRIVER) const;
    bool isOnLine(const SimDevice &device) const;
    // Sets up every new board plug() makes, before its own plug settings apply: the settings the
    // whole line has (capacity, refusals, the version it reports once flashed). Empty: none.
    void setControllerSetup(ControllerSetup setup) { m_controllerSetup = std::move(setup); }

    // A symbolic link made to point at the line whenever it is plugged in, removed when it is
    // unplugged and when the simulator ends (while it still leads to this line). Plugging in fails
    // when the name holds something not to be replaced (LinkPath says what). Set it before opening.
    void setLinkPath(const QString &path);
    QString linkPath() const { return m_link.path(); }
    // Where each accepted image is written: as <id>.bin for a device added, as cpu-<CPU>.bin
    // (cpu-C0DE0007.bin) for a board plugged in; empty: nowhere.
    void setStoreDirectory(const QString &directory) { m_storeDirectory = directory; }

    // Paces the line: every byte takes 10 / baud seconds each way. 0: unpaced.
    void setBaud(int baud);
    int baud() const { return m_baud; }
    // Holds every reply as a USB-serial adapter with this latency timer does (AdapterHold), on
    // top of the pacing. 0: no hold.
    void setAdapterLatency(int latencyMs);
    int adapterLatencyMs() const { return m_adapterLatencyMs; }
    ReplyFaults &replyFaults() { return m_faults; }
    // Seeds the line's faults and every device's random refusals, those added later too.
    void setSeed(uint32_t seed);

    // Closes the line once chunk N has been taken in by a device (its acknowledgement is lost
    // with the line) and plugs back in after delayMs. Happens once per call.
    void unplugAfterChunk(uint32_t chunk, int delayMs = kDefaultReplugDelayMs);

    // Where the one-line log of frames and faults goes; empty: nowhere. Standard error at start.
    void setLogSink(LogSink sink) { m_log = std::move(sink); }

    bool openPseudoTerminal();
    // Serves an existing serial device instead of a pseudo-terminal.
    bool openPort(const QString &path);
    // Serves the line on 127.0.0.1:port as well (or, without a terminal or device, instead): one
    // client at a time, a second one told no and closed. Port 0 takes a free port.
    bool serveTcp(quint16 port);
    // Closes the line, as when the cable is pulled: the terminal or device, and the TCP client
    // with the listening port. It comes back after replugDelayMs (a new pseudo-terminal, or the
    // same device reopened; the same TCP port); with a negative delay it stays out.
    void unplug(int replugDelayMs = kDefaultReplugDelayMs);

    bool isPlugged() const { return m_line.isOpen() || m_tcp.isListening(); }
    // What a client opens now: the slave's path or the device path; empty while unplugged or
    // without a terminal or device.
    QString path() const { return m_line.path(); }
    // What a client connects to: "tcp://127.0.0.1:PORT"; empty without serveTcp().
    QString tcpAddress() const { return m_tcpWanted ? m_tcp.address() : QString(); }
    // A TCP client is connected and served.
    bool hasTcpClient() const { return m_client != nullptr; }
    QString errorString() const { return m_error; }

    int framesReceived() const { return m_framesReceived; }
    int repliesSent() const { return m_repliesSent; }
    int plugCount() const { return m_plugCount; }
    // TCP clients served, and refused while another was.
    int tcpClientsServed() const { return m_clientsServed; }
    int tcpClientsRefused() const { return m_clientsRefused; }
    // Chunk frames that arrived while the answer to another chunk of the same device was still
    // to leave: the PC then had two chunks outstanding, and could take the older one's answer
    // for the newer one's.
    int chunkOverlaps() const { return m_chunkOverlaps; }

signals:
    // The terminal or device is plugged in at path (a TCP port only: not told).
    void pluggedIn(const QString &path);
    void unplugged();
    void imageStored(int deviceId);
    // A device was put on the line (plug), or taken off it (pull, or its pull after a chunk).
    void controllerPlugged(int deviceType, int deviceId);
    void controllerPulled(int deviceType, int deviceId);

private:
    enum class Mode
    {
        None,
        PseudoTerminal,
        Device
    };

    bool plugIn();
    bool listenTcp();
    void closeLine();
    // An end for a client: paced and held as the line is, its bytes cut into frames.
    SimEnd *makeEnd(int fd, SimEnd::Kind kind, const QString &name);
    void dropEnd(SimEnd *&end);
    void onTcpClient(int fd, const QString &peer);
    void cutFrames(SimEnd &end, int64_t arrivedNs);
    void onFrame(const ReceivedFrame &frame, SimEnd &end, int64_t arrivedNs);
    void countChunkOverlap(SimEnd &end, uint8_t deviceId, uint32_t chunk, int64_t arrivedNs);
    // Returns when the reply will have left the line, or -1 when it does not go.
    int64_t sendReply(SimEnd &end, const SimDevice &device, const SimResponse &response, uint16_t sequence,
                      int64_t notBeforeNs);
    void storeImage(const SimDevice &device);
    // The board has just taken the chunk it was plugged in to be pulled out after.
    void pullAfterChunk(SimDevice &device, const Plug &plugged);
    // What the line still has to send for a device that lost its power is not sent.
    void withdrawAnswers(const SimDevice &device);
    void log(const QString &line) const;

    Mode m_mode = Mode::None;
    QString m_devicePath;
    SimLine m_line;
    LinkPath m_link;
    SimTcpServer m_tcp;
    bool m_tcpWanted = false;
    quint16 m_tcpPort = 0;
    SimEnd *m_lineEnd = nullptr; // the terminal's or device's end, while plugged in
    SimEnd *m_client = nullptr;  // the TCP client's end, while one is served
    int m_baud = 0;
    int m_adapterLatencyMs = 0;
    QTimer m_replugTimer;

    std::vector<std::unique_ptr<SimDevice>> m_devices;
    SimBoards m_boards;
    ControllerSetup m_controllerSetup;
    ReplyFaults m_faults;
    std::optional<uint32_t> m_unplugChunk;
    int m_unplugDelayMs = kDefaultReplugDelayMs;
    bool m_unplugPending = false;

    QString m_storeDirectory;
    LogSink m_log;
    QString m_error;
    int m_framesReceived = 0;
    int m_repliesSent = 0;
    int m_plugCount = 0;
    int m_chunkOverlaps = 0;
    int m_clientsServed = 0;
    int m_clientsRefused = 0;
};
