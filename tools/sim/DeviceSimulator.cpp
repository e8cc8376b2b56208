/*
 * Simulates controllers on a serial line. The line can be a pseudo-terminal, a serial device, a
 * local TCP server, or a line together with the server. Bytes arriving on each end (SimEnd) are
 * cut into frames. Each valid frame goes to every device it addresses, and their replies are
 * queued on that end's writer, where faults from m_faults may drop, corrupt, precede with noise or
 * split them. plug and pull add and remove controllers; m_boards keeps a pulled board by type and
 * CPU ID, so plugging it back returns the same object with its stored images. unplug closes the
 * whole line, and m_replugTimer reopens it through plugIn.
 */
#include "sim/DeviceSimulator.h"

#include "files/OutputFile.h"
#include "protocol/DeviceType.h"
#include "protocol/FrameBuilder.h"
#include "protocol/FrameExtractor.h"
#include "protocol/FrameFormat.h"
#include "protocol/ReplyText.h"
#include "protocol/payloads/ImageChunk.h"

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// No device can take this ID: addDevice and plug both refuse it.
constexpr uint8_t kBroadcastId = 255;
// Pieces of a split reply leave this far apart, so that a reader sees them as separate reads.
constexpr int64_t kPieceGapNs = 2000000;
constexpr int64_t kNsPerMs = 1000000;

QString hex4(uint16_t value)
{
    // Example: 0x2A gives "0x002a", padded to four lowercase hex digits.
    return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0'));
}

void writeToStandardError(const QString &line)
{
    // Flushed after each line, so the log shows up at once even when stderr is buffered.
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// "9/1": a device by type and ID, as the log names it.
QString nameOf(const SimDevice &device)
{
    return QStringLiteral("%1/%2").arg(device.type()).arg(device.id());
}

// What the answers of a device are queued under on the line, so they can be taken back.
int answerTag(const SimDevice &device)
{
    // The type goes in the high byte and the ID in the low one. Example: type 9, ID 1 gives 9 *
    // 256 + 1 = 2305.
    return device.type() << 8 | device.id();
}

} // namespace

// The log goes to standard error until another sink is set.
DeviceSimulator::DeviceSimulator(QObject *parent) : QObject(parent), m_log(writeToStandardError)
{
    m_replugTimer.setSingleShot(true);
    // plugIn reopens whatever mode was last opened and restarts TCP if it is wanted.
    connect(&m_replugTimer, &QTimer::timeout, this, [this] {
        if (!plugIn())
            log(QStringLiteral("cannot plug back in: %1").arg(m_error));
    });
    connect(&m_tcp, &SimTcpServer::clientArrived, this, &DeviceSimulator::onTcpClient);
}

DeviceSimulator::~DeviceSimulator()
{
    m_replugTimer.stop();
    closeLine();
}

SimDevice *DeviceSimulator::addDevice(uint8_t id)
{
    // device(id) is called with its default type.
    if (id == kBroadcastId || device(id))
        return nullptr;
    m_devices.push_back(std::make_unique<SimDevice>(id));
    // Seeded like the fault plan, so a given seed makes the device's behaviour repeat too.
    m_devices.back()->setSeed(m_faults.seed());
    return m_devices.back().get();
}

void DeviceSimulator::setSeed(uint32_t seed)
{
    // Only devices on the line are reseeded; boards kept in m_boards keep their old seed.
    m_faults.setSeed(seed);
    for (const auto &device : m_devices)
        device->setSeed(seed);
}

SimDevice *DeviceSimulator::device(uint8_t id, uint8_t type) const
{
    for (const auto &device : m_devices) {
        if (device->id() == id && device->type() == type)
            return device.get();
    }
    return nullptr;
}

SimDevice *DeviceSimulator::plug(const Plug &plug, QString *error)
{
    const auto fail = [error](const QString &reason) -> SimDevice * {
        if (error)
            *error = reason;
        return nullptr;
    };
    // Worked out before the checks, because a board is known by its type and CPU.
    const std::array<uint8_t, 4> cpuId = plug.cpuIdOrDefault();
    // Refusals come in a fixed order: the broadcast ID, then the same type and ID on the line,
    // then the same type and CPU on the line.
    if (plug.id == kBroadcastId)
        return fail(QStringLiteral("ID 255 is the broadcast, no device's"));
    if (const SimDevice *there = device(plug.id, plug.type))
        return fail(QStringLiteral("%1 is on the line already (CPU %2)")
                        .arg(nameOf(*there), ReplyText::cpuIdText(there->version.cpuId)));
    for (const auto &there : m_devices) {
        if (there->type() == plug.type && there->version.cpuId == cpuId)
            return fail(QStringLiteral("the board with CPU %1 is on the line already as %2")
                            .arg(ReplyText::cpuIdText(cpuId), nameOf(*there)));
    }

    // Returns the board pulled out earlier with this type and CPU, or null. A returning board is
    // not seeded or set up again, so its stored images survive.
    std::unique_ptr<SimDevice> board = m_boards.takeBack(plug.type, cpuId);
    const bool back = board != nullptr;
    if (!back) {
        board = std::make_unique<SimDevice>(plug.id, plug.type);
        board->setSeed(m_faults.seed());
        if (m_controllerSetup)
            m_controllerSetup(*board);
    }
    // Applied to new and returning boards alike.
    plug.applyTo(*board);
    m_devices.push_back(std::move(board));
    SimDevice &device = *m_devices.back();
    // Records the plug, which pullDue and plugOf later look up for this device.
    m_boards.plugged(device, plug);

    log(QStringLiteral("plugged %1 %2 CPU %3 loader %4 app %5%6, %7")
            .arg(back ? QStringLiteral("back in") : QStringLiteral("in"), nameOf(device),
                 ReplyText::cpuIdText(cpuId), ReplyText::versionText(device.version.loaderVersion),
                 ReplyText::versionText(device.version.appVersion),
                 back ? QStringLiteral(" (%1 stored before)")
                            .arg(device.storedCount() == 1
                                     ? QStringLiteral("1 image")
                                     : QStringLiteral("%1 images").arg(device.storedCount()))
                      : QString(),
                 plug.bootMs > 0 ? QStringLiteral("answers after %1 ms").arg(plug.bootMs)
                                 : QStringLiteral("answers at once")));
    emit controllerPlugged(device.type(), device.id());
    return &device;
}

bool DeviceSimulator::pull(uint8_t id, uint8_t type, QString *error)
{
    // Both ID and type must match: two devices can share an ID under different types.
    const auto it = std::find_if(m_devices.begin(), m_devices.end(), [id, type](const auto &device) {
        return device->id() == id && device->type() == type;
    });
    if (it == m_devices.end()) {
        if (error)
            *error = QStringLiteral("no device %1/%2 is on the line").arg(type).arg(id);
        return false;
    }
    SimDevice &device = **it;
    // Done before the power cut, so no answer queued in this device's name leaves after it is
    // gone.
    withdrawAnswers(device);
    QString lost;
    // Example text: " with 3 of 10 chunks taken: its transfer is lost", with the count from
    // chunkCount of the announced size.
    if (device.isReceiving())
        lost = QStringLiteral(" with %1 of %2 chunks taken: its transfer is lost")
                   .arg(device.nextChunk())
                   .arg(ImageChunk::chunkCount(device.announcedSize()));
    device.powerCut();
    log(QStringLiteral("pulled out %1 CPU %2%3")
            .arg(nameOf(device), ReplyText::cpuIdText(device.version.cpuId), lost));
    // The board is moved into m_boards before the erase, so the object that device refers to lives
    // on there. The signal below uses the parameters, not the erased slot.
    m_boards.keep(std::move(*it));
    m_devices.erase(it);
    emit controllerPulled(type, id);
    return true;
}

SimDevice *DeviceSimulator::controller(const std::array<uint8_t, 4> &cpuId, uint8_t type) const
{
    for (const auto &device : m_devices) {
        if (device->type() == type && device->version.cpuId == cpuId)
            return device.get();
    }
    // A board pulled out is still found by its CPU, via m_boards.
    return m_boards.pulledOut(type, cpuId);
}

bool DeviceSimulator::isOnLine(const SimDevice &device) const
{
    // Compares by address. onFrame uses it to skip a device that was pulled out while it was
    // handling a frame.
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [&device](const auto &candidate) { return candidate.get() == &device; });
}

void DeviceSimulator::pullAfterChunk(SimDevice &device, const Plug &plugged)
{
    log(QStringLiteral(
            "fault: pulling out %1 (CPU %2) once it took chunk %3; its acknowledgement is lost; %4")
            .arg(nameOf(device), ReplyText::cpuIdText(device.version.cpuId))
            .arg(*plugged.pullAfterChunk)
            .arg(plugged.replugAfterMs >= 0 ? QStringLiteral("back in after %1 ms").arg(plugged.replugAfterMs)
                                            : QStringLiteral("it stays out")));
    // The error is not asked for: the device was found on the line just before.
    pull(device.id(), device.type());
    // A negative replugAfterMs means the board stays out.
    if (plugged.replugAfterMs < 0)
        return;
    const Plug again = plugged.again();
    // Captured by value, since the timer fires after this call has returned. With this as the
    // context, the lambda does not run once the simulator is destroyed.
    QTimer::singleShot(plugged.replugAfterMs, this, [this, again] {
        QString error;
        if (!plug(again, &error))
            log(QStringLiteral("cannot plug %1/%2 (CPU %3) back in: %4")
                    .arg(again.type)
                    .arg(again.id)
                    .arg(ReplyText::cpuIdText(again.cpuIdOrDefault()), error));
    });
}

void DeviceSimulator::withdrawAnswers(const SimDevice &device)
{
    // Covers the line end and the TCP client; an end not open is null and is skipped.
    for (SimEnd *end : {m_lineEnd, m_client}) {
        if (end == nullptr)
            continue;
        end->writer().withdraw(answerTag(device));
        std::vector<SimEnd::WaitingChunkAnswer> &waiting = end->waitingChunkAnswers();
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [&device](const SimEnd::WaitingChunkAnswer &answer) {
                                         // Only motor drivers have chunk answers recorded here, so
                                         // other device types remove nothing from this list.
                                         return device.type() == MOTOR_DRIVER &&
                                                answer.deviceId == device.id();
                                     }),
                      waiting.end());
    }
}

void DeviceSimulator::setLinkPath(const QString &path)
{
    m_link.setPath(path);
}

void DeviceSimulator::setBaud(int baud)
{
    // Stored for ends made later, and applied at once to the pacers of ends already open.
    m_baud = baud;
    for (SimEnd *end : {m_lineEnd, m_client}) {
        if (end != nullptr)
            end->writer().pacer().setBaud(baud);
    }
}

void DeviceSimulator::setAdapterLatency(int latencyMs)
{
    m_adapterLatencyMs = latencyMs;
    for (SimEnd *end : {m_lineEnd, m_client}) {
        if (end != nullptr)
            end->writer().hold().setLatencyMs(latencyMs);
    }
}

void DeviceSimulator::unplugAfterChunk(uint32_t chunk, int delayMs)
{
    // A single-shot fault: onFrame resets m_unplugChunk when it fires.
    m_unplugChunk = chunk;
    m_unplugDelayMs = delayMs;
}

bool DeviceSimulator::openPseudoTerminal()
{
    // The mode is remembered, so the replug timer reopens the same kind of line.
    m_mode = Mode::PseudoTerminal;
    return plugIn();
}

bool DeviceSimulator::openPort(const QString &path)
{
    m_mode = Mode::Device;
    m_devicePath = path;
    return plugIn();
}

bool DeviceSimulator::serveTcp(quint16 port)
{
    // Stays set across unplugs, so each plugIn listens again.
    m_tcpWanted = true;
    m_tcpPort = port;
    // Beside a terminal or device already plugged in; otherwise this is the plug-in.
    if (m_line.isOpen())
        return listenTcp();
    return plugIn();
}

bool DeviceSimulator::plugIn()
{
    // Everything is closed first, so plugIn serves both as the first plug-in and as a replug.
    closeLine();
    bool opened = false;
    if (m_mode == Mode::PseudoTerminal)
        opened = m_line.openPseudoTerminal();
    else if (m_mode == Mode::Device)
        opened = m_line.openDevice(m_devicePath, m_baud);
    // Mode None is allowed only when TCP is wanted.
    if (m_mode != Mode::None && !opened) {
        m_error = m_line.errorString();
        return false;
    }
    if (m_mode == Mode::None && !m_tcpWanted) {
        m_error = QStringLiteral("no line to open");
        return false;
    }
    // If the link cannot point at the line, the line is closed again and nothing is left half
    // open.
    if (opened && m_link.isSet() && !m_link.pointTo(m_line.path())) {
        m_error = m_link.errorString();
        m_line.close();
        return false;
    }
    // closeLine undoes the line and link opened just before.
    if (m_tcpWanted && !listenTcp()) {
        closeLine();
        return false;
    }
    // Only the line gets an end here; a TCP client gets one when it connects.
    if (opened)
        m_lineEnd = makeEnd(m_line.fd(), SimEnd::Kind::Line, m_line.path());
    ++m_plugCount;
    m_error.clear();
    QStringList where;
    if (opened)
        where << m_line.path();
    if (m_tcpWanted)
        where << m_tcp.address();
    // The line path and the TCP address are joined by " and ", listing only what was opened.
    log(QStringLiteral("plugged in at %1").arg(where.join(QStringLiteral(" and "))));
    if (opened)
        emit pluggedIn(m_line.path());
    return true;
}

bool DeviceSimulator::listenTcp()
{
    if (!m_tcp.start(m_tcpPort)) {
        m_error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(m_tcpPort).arg(m_tcp.errorString());
        return false;
    }
    // Saved as the server reports it, so plugging back in after an unplug listens on the port
    // actually in use.
    m_tcpPort = m_tcp.port();
    return true;
}

SimEnd *DeviceSimulator::makeEnd(int fd, SimEnd::Kind kind, const QString &name)
{
    // Parented to the simulator; dropEnd is what deletes it earlier.
    auto *end = new SimEnd(fd, kind, name, this);
    end->writer().pacer().setBaud(m_baud);
    end->writer().hold().setLatencyMs(m_adapterLatencyMs);
    // The unplug runs here, after cutFrames returns, because cutFrames only stops at
    // m_unplugPending. unplug is then given m_unplugDelayMs as its replug delay.
    connect(end, &SimEnd::arrived, this, [this, end](int64_t arrivedNs) {
        cutFrames(*end, arrivedNs);
        if (m_unplugPending) {
            m_unplugPending = false;
            unplug(m_unplugDelayMs);
        }
    });
    connect(end, &SimEnd::logLine, this, [this](const QString &line) { log(line); });
    return end;
}

void DeviceSimulator::dropEnd(SimEnd *&end)
{
    if (end == nullptr)
        return;
    // This may run inside the end's own signal (an unplug after a chunk, a client gone): the
    // loop deletes it, and with it closes a client's socket.
    end->disconnect(this);
    // The end is shut at once, but deleted later by the event loop.
    end->shut();
    end->deleteLater();
    end = nullptr;
}

void DeviceSimulator::onTcpClient(int fd, const QString &peer)
{
    // One client at a time, as a serial device server serves its port.
    if (m_client != nullptr) {
        // Each refusal is counted and logged; the client already served is left alone.
        SimTcpServer::refuse(fd);
        ++m_clientsRefused;
        log(QStringLiteral("tcp client %1 refused: another client is served").arg(peer));
        return;
    }
    ++m_clientsServed;
    m_client = makeEnd(fd, SimEnd::Kind::Socket, QStringLiteral("tcp client %1").arg(peer));
    // The name is read before dropEnd sets m_client to null.
    connect(m_client, &SimEnd::closed, this, [this](const QString &reason) {
        log(QStringLiteral("%1 has gone (%2)").arg(m_client->name(), reason));
        dropEnd(m_client);
    });
    log(QStringLiteral("tcp client %1 connected").arg(peer));
}

void DeviceSimulator::closeLine()
{
    // The link goes first: once the line is closed, the system hands its pseudo-terminal's number
    // to the next one opened, perhaps another simulator's, and a program that waits for this
    // link to come back must not find it leading there.
    m_link.remove();
    dropEnd(m_lineEnd);
    dropEnd(m_client);
    // Paused, not stopped; listenTcp restarts it on the next plugIn.
    m_tcp.pause();
    m_line.close();
}

void DeviceSimulator::unplug(int replugDelayMs)
{
    // Does nothing when nothing is plugged in.
    if (!isPlugged())
        return;
    closeLine();
    log(QStringLiteral("unplugged"));
    emit unplugged();
    // A negative delay leaves the line unplugged.
    if (replugDelayMs >= 0)
        m_replugTimer.start(replugDelayMs);
}

void DeviceSimulator::cutFrames(SimEnd &end, int64_t arrivedNs)
{
    // The core's extraction, step by step rather than through a receive buffer, so that what
    // it drops (noise, frames with a bad CRC16) shows in the log too.
    std::vector<uint8_t> frame(FrameFormat::kMaxFrame);
    QByteArray &received = end.received();
    // Stops when an unplug is pending, so bytes after the chunk that triggered it are left
    // unhandled.
    while (!m_unplugPending && !received.isEmpty()) {
        FrameOutcome outcome = FrameOutcome::None;
        std::size_t frameLength = 0;
        const std::size_t drop =
            extractFrame(reinterpret_cast<const uint8_t *>(received.constData()),
                         static_cast<std::size_t>(received.size()), frame.data(), outcome, &frameLength);
        // Nothing to drop means an incomplete frame: it stays in received until more bytes arrive.
        if (drop == 0)
            break;
        received.remove(0, static_cast<int>(drop));
        if (outcome == FrameOutcome::Valid)
            onFrame(ReceivedFrame(frame.data(), frameLength), end, arrivedNs);
        else if (outcome == FrameOutcome::BadChecksum)
            log(QStringLiteral("rx frame with a bad CRC16 dropped (%1 bytes with what preceded it)")
                    .arg(drop));
        else
            log(QStringLiteral("rx %1 bytes without a frame dropped").arg(drop));
    }
}

void DeviceSimulator::onFrame(const ReceivedFrame &frame, SimEnd &end, int64_t arrivedNs)
{
    ++m_framesReceived;
    log(QStringLiteral("rx %1 to %2/%3 seq %4 len %5")
            .arg(hex4(frame.command()))
            .arg(frame.receiverType())
            .arg(frame.receiverId())
            .arg(frame.sequence())
            .arg(frame.payloadLength()));

    // The devices the frame is for, taken before any answers: what a signal's receiver plugs in
    // or pulls out meanwhile does not change who heard this frame.
    std::vector<SimDevice *> addressed;
    // Example: a device pulled out by a receiver of imageStored() still counts as addressed, but
    // is skipped below by isOnLine.
    for (const auto &device : m_devices) {
        if (device->isAddressedBy(frame))
            addressed.push_back(device.get());
    }
    std::vector<std::pair<SimDevice *, Plug>> pulledOut;
    for (SimDevice *device : addressed) {
        if (!isOnLine(*device))
            continue;
        const SimResponse response = device->handle(frame);
        // Counted before this chunk's own answer is recorded, so that answer cannot overlap with
        // itself.
        if (response.chunk)
            countChunkOverlap(end, device->id(), *response.chunk, arrivedNs);
        if (!response.note.isEmpty())
            log(QStringLiteral("%1%2 %3").arg(response.fault ? QStringLiteral("fault: ") : QString(),
                                              nameOf(*device), response.note));
        if (response.imageStored) {
            storeImage(*device);
            emit imageStored(device->id());
        }
        // Takes priority over the board's own pull. The break also leaves any later addressed
        // devices unanswered, and this chunk's acknowledgement is never sent.
        if (response.acceptedChunk && m_unplugChunk && *response.acceptedChunk == *m_unplugChunk) {
            log(QStringLiteral("fault: unplugging after chunk %1; its acknowledgement is lost")
                    .arg(*m_unplugChunk));
            m_unplugChunk.reset();
            m_unplugPending = true;
            break;
        }
        if (response.acceptedChunk) {
            // The board's acknowledgement is not sent. It is pulled only once every addressed
            // device has handled the frame.
            if (std::optional<Plug> plugged = m_boards.pullDue(*device, *response.acceptedChunk)) {
                pulledOut.emplace_back(device, *plugged);
                continue;
            }
        }
        if (!response.answered)
            continue;
        // Example: a reply delay of 5 ms gives notBeforeNs = arrivedNs + 5,000,000.
        const int64_t leavesNs =
            sendReply(end, *device, response, frame.sequence(), arrivedNs + response.delayMs * kNsPerMs);
        // sendReply returns -1 for a dropped reply, so only answers still due to leave are
        // recorded.
        if (response.chunk && leavesNs > arrivedNs)
            end.waitingChunkAnswers().push_back({device->id(), *response.chunk, leavesNs});
    }
    for (const auto &[device, plugged] : pulledOut)
        pullAfterChunk(*device, plugged);
}

void DeviceSimulator::countChunkOverlap(SimEnd &end, uint8_t deviceId, uint32_t chunk, int64_t arrivedNs)
{
    // On the end's own clock (its pacer's), so that how soon the event loop gets round to
    // writing an answer that is due does not count.
    std::vector<SimEnd::WaitingChunkAnswer> &waitingAnswers = end.waitingChunkAnswers();
    // Example: an answer leaving at 10 ms is pruned when a chunk arrives at 12 ms.
    waitingAnswers.erase(std::remove_if(waitingAnswers.begin(), waitingAnswers.end(),
                                        [arrivedNs](const SimEnd::WaitingChunkAnswer &waiting) {
                                            return waiting.leavesNs <= arrivedNs;
                                        }),
                         waitingAnswers.end());
    for (const SimEnd::WaitingChunkAnswer &waiting : waitingAnswers) {
        // A repeat of the same chunk is not counted. At most one overlap is counted per arrival,
        // because of the return.
        if (waiting.deviceId == deviceId && waiting.chunk != chunk) {
            ++m_chunkOverlaps;
            log(QStringLiteral("chunk %1 came while the answer to chunk %2 of %3/%4 was still to leave")
                    .arg(chunk)
                    .arg(waiting.chunk)
                    .arg(MOTOR_DRIVER)
                    .arg(deviceId));
            return;
        }
    }
}

int64_t DeviceSimulator::sendReply(SimEnd &end, const SimDevice &device, const SimResponse &response,
                                   uint16_t sequence, int64_t notBeforeNs)
{
    LineWriter &writer = end.writer();
    const int tag = answerTag(device);
    // answerAs, when set, replaces the ID the reply is sent under.
    QByteArray frame = buildReplyFrame(response.command, sequence, response.payload,
                                       device.answerAs.value_or(device.id()), device.type());

    // The plan is drawn once per reply and applied in order: drop, corrupt, noise, split.
    const ReplyFaults::Plan plan = m_faults.planNext(frame.size());
    const QString what =
        QStringLiteral("reply #%1 %2 from %3").arg(plan.ordinal).arg(hex4(response.command), nameOf(device));
    if (plan.drop) {
        log(QStringLiteral("fault: dropped %1").arg(what));
        // Returns before m_repliesSent is incremented, so dropped replies are not counted as sent.
        return -1;
    }
    if (plan.corrupt) {
        ReplyFaults::corrupt(frame);
        log(QStringLiteral("fault: corrupted CRC16 of %1").arg(what));
    }
    if (!plan.noise.isEmpty()) {
        log(QStringLiteral("fault: %1 noise bytes before %2").arg(plan.noise.size()).arg(what));
        // Sent under the device's tag, so withdrawAnswers also takes back the noise.
        writer.send(plan.noise, notBeforeNs, tag);
    }

    log(QStringLiteral("tx %1 from %2 %3%4")
            .arg(hex4(response.command), nameOf(device))
            .arg(response.recode >= 0 ? QStringLiteral("recode %1").arg(response.recode)
                                      : QStringLiteral("len %1").arg(response.payload.size()))
            .arg(response.delayMs > 0 ? QStringLiteral(" after %1 ms").arg(response.delayMs) : QString()));
    ++m_repliesSent;
    if (plan.cuts.empty())
        return writer.send(frame, notBeforeNs, tag);
    log(QStringLiteral("fault: %1 split into %2 pieces").arg(what).arg(plan.cuts.size() + 1));
    // Cuts are offsets into the frame. Example: 20 bytes cut at {5, 12} go out as 0..5, 5..12 and
    // 12..20, at notBeforeNs, +2 ms and +4 ms.
    int start = 0;
    int64_t when = notBeforeNs;
    for (const int cut : plan.cuts) {
        writer.send(frame.mid(start, cut - start), when, tag);
        start = cut;
        when += kPieceGapNs;
    }
    return writer.send(frame.mid(start), when, tag);
}

void DeviceSimulator::storeImage(const SimDevice &device)
{
    // A board plugged in is known by its CPU identifier, whatever ID it answers under now; each
    // image it stores is told, so that a log shows which board took an image, and how often.
    const bool board = m_boards.plugOf(device) != nullptr;
    const QString cpuId = ReplyText::cpuIdText(device.version.cpuId);
    const QString which =
        board
            ? QStringLiteral("image #%1 of CPU %2 (%3)").arg(device.storedCount()).arg(cpuId, nameOf(device))
            : QStringLiteral("the image of %1").arg(nameOf(device));
    // With no directory set, only boards log their size; other devices store silently.
    if (m_storeDirectory.isEmpty()) {
        if (board)
            log(QStringLiteral("stored %1, %2 bytes").arg(which).arg(device.storedImage().size()));
        return;
    }
    // Example: CPU text C0-DE-00-07 gives cpu-C0DE0007.bin, and ID 3 gives 3.bin. Each new store
    // for the same board writes over its file.
    const QString name = board ? QStringLiteral("cpu-%1.bin").arg(QString(cpuId).remove(QLatin1Char('-')))
                               : QStringLiteral("%1.bin").arg(device.id());
    const QString path = QDir(m_storeDirectory).filePath(name);
    QString error;
    if (!OutputFile::writeWhole(path, device.storedImage(), &error)) {
        log(QStringLiteral("cannot store %1 in %2: %3").arg(which, path, error));
        return;
    }
    log(QStringLiteral("stored %1 in %2").arg(which, path));
}

void DeviceSimulator::log(const QString &line) const
{
    // With no sink set, lines are dropped.
    if (m_log)
        m_log(line);
}
