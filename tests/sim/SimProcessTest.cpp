// zoviz-sim in another process, spoken to by a client that knows nothing but the byte layouts
// of the frames: headers, payloads and checksums are put together by hand here. Only the CRC
// functions come from the core.
#include "protocol/Crc.h"
#include "support/FileContents.h"
#include "support/SimFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSerialPort>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

void putU16(QByteArray &bytes, int offset, uint16_t value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

void putU32(QByteArray &bytes, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint8_t *raw(QByteArray &bytes)
{
    return reinterpret_cast<uint8_t *>(bytes.data());
}

// 5A, length, sequence, FF, 00, receiver type and ID, sender 128/0, command, CRC8, payload, CRC16.
QByteArray makeFrame(uint16_t command, uint16_t sequence, uint8_t receiverType, uint8_t receiverId,
                     const QByteArray &payload = QByteArray())
{
    QByteArray frame(16 + payload.size(), '\0');
    frame[0] = '\x5A';
    putU16(frame, 1, static_cast<uint16_t>(payload.size()));
    putU16(frame, 3, sequence);
    frame[5] = '\xFF';
    frame[6] = '\x00';
    frame[7] = static_cast<char>(receiverType);
    frame[8] = static_cast<char>(receiverId);
    frame[9] = static_cast<char>(128);
    frame[10] = 0;
    putU16(frame, 11, command);
    crc8Append(raw(frame), 14);
    std::memcpy(frame.data() + 14, payload.constData(), static_cast<std::size_t>(payload.size()));
    crc16Append(raw(frame), static_cast<std::size_t>(frame.size()));
    return frame;
}

struct RawReply
{
    uint16_t command;
    uint8_t receiverType;
    uint8_t receiverId;
    uint8_t senderType;
    uint8_t senderId;
    QByteArray payload;
};

// Cuts every complete frame with good checksums off the front of buffer.
void cutFrames(QByteArray &buffer, std::vector<RawReply> &replies)
{
    for (;;) {
        int start = -1;
        for (int i = 0; i + 14 <= buffer.size(); ++i) {
            if (static_cast<uint8_t>(buffer.at(i)) == 0x5A && crc8Verify(raw(buffer) + i, 14)) {
                start = i;
                break;
            }
        }
        if (start < 0)
            return;
        buffer.remove(0, start);
        const auto *p = reinterpret_cast<const uint8_t *>(buffer.constData());
        const int length = p[1] | (p[2] << 8);
        if (buffer.size() < length + 16)
            return;
        if (crc16Verify(p, static_cast<std::size_t>(length + 16)))
            replies.push_back({static_cast<uint16_t>(p[11] | (p[12] << 8)), p[7], p[8], p[9], p[10],
                               buffer.mid(14, length)});
        buffer.remove(0, length + 16);
    }
}

// A client of the simulator's line: a serial port on its terminal, or a plain socket on its TCP
// port ("tcp://127.0.0.1:PORT").
class RawLine
{
public:
    bool open(const QString &path)
    {
        port.setPortName(path);
        if (!port.open(QIODevice::ReadWrite))
            return false;
        listen(port);
        return port.setBaudRate(19200) && port.setDataBits(QSerialPort::Data8) &&
               port.setParity(QSerialPort::NoParity) && port.setStopBits(QSerialPort::OneStop);
    }

    bool connect(const QString &address)
    {
        socket.connectToHost(QHostAddress::LocalHost,
                             static_cast<quint16>(address.section(':', -1).toUInt()));
        if (!socket.waitForConnected(5000))
            return false;
        listen(socket);
        return true;
    }

    // Writes one request and waits for count replies to it.
    std::vector<RawReply> exchange(const QByteArray &request, std::size_t count)
    {
        replies.clear();
        device->write(request);
        SimFixture::waitUntil([&] { return replies.size() >= count; });
        return replies;
    }

    QSerialPort port;
    QTcpSocket socket;
    QIODevice *device = nullptr;
    QByteArray buffer;
    std::vector<RawReply> replies;

private:
    void listen(QIODevice &from)
    {
        device = &from;
        QObject::connect(&from, &QIODevice::readyRead, &from, [this] {
            buffer.append(device->readAll());
            cutFrames(buffer, replies);
        });
    }
};

TEST(SimProcess, BuildsRequestsExactlyAsTheByteLayoutsSay)
{
    // Known frames: the version broadcast, and the upgrade request of 1024 bytes to ID 1.
    EXPECT_EQ(makeFrame(0x0080, 0, 255, 255).toHex(' '),
              QByteArray("5a 00 00 00 00 ff 00 ff ff 80 00 80 00 f5 96 02"));
    QByteArray request(8, '\0');
    putU32(request, 0, 1024);
    EXPECT_EQ(makeFrame(0x0081, 0, 9, 1, request).toHex(' '),
              QByteArray("5a 08 00 00 00 ff 00 09 01 80 00 81 00 9e 00 04 00 00 00 00 00 00 51 2f"));
}

TEST(SimProcess, AnotherProcessAnswersVersionsAndTakesAnUpgrade)
{
    SimFixture fixture;
    const QString link = fixture.tempPath(QStringLiteral("line"));
    const QString store = fixture.tempPath(QString());
    ASSERT_TRUE(fixture.startProcess({QStringLiteral("--devices"), QStringLiteral("1,2"),
                                      QStringLiteral("--link"), link, QStringLiteral("--store"), store}))
        << fixture.errorString().toStdString();
    EXPECT_TRUE(fixture.processPath().startsWith(QStringLiteral("/dev/pts/")));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), fixture.processPath());

    RawLine line;
    ASSERT_TRUE(line.open(fixture.processPath())) << line.port.errorString().toStdString();

    const std::vector<RawReply> versions = line.exchange(makeFrame(0x0080, 0, 255, 255), 2);
    ASSERT_EQ(versions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "reply " << i);
        EXPECT_EQ(versions[i].command, 0x0080);
        EXPECT_EQ(versions[i].senderType, 9);
        EXPECT_EQ(versions[i].senderId, i + 1);
        EXPECT_EQ(versions[i].receiverType, 128);
        EXPECT_EQ(versions[i].receiverId, 0);
        EXPECT_EQ(versions[i].payload.size(), 12);
    }
    EXPECT_NE(versions[0].payload, versions[1].payload);

    // A 600-byte image to device 2: request, chunks 0 to 2, end with its MD5.
    QByteArray image(600, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i % 251);
    const auto ackOf = [](const std::vector<RawReply> &replies, uint16_t command) {
        EXPECT_EQ(replies.size(), 1u);
        if (replies.size() != 1)
            return -1;
        EXPECT_EQ(replies[0].command, command);
        EXPECT_EQ(replies[0].senderId, 2);
        return replies[0].payload.isEmpty()
                   ? -1
                   : static_cast<int>(static_cast<uint8_t>(replies[0].payload.at(0)));
    };

    QByteArray request(8, '\0');
    putU32(request, 0, static_cast<uint32_t>(image.size()));
    ASSERT_EQ(ackOf(line.exchange(makeFrame(0x0081, 0, 9, 2, request), 1), 0x0081), 0);
    for (uint16_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(testing::Message() << "chunk " << index);
        QByteArray chunk(272, '\0');
        putU32(chunk, 0, index);
        const QByteArray part = image.mid(index * 256, 256);
        std::memcpy(chunk.data() + 4, part.constData(), static_cast<std::size_t>(part.size()));
        ASSERT_EQ(ackOf(line.exchange(makeFrame(0x0082, index, 9, 2, chunk), 1), 0x0082), 0);
    }
    QByteArray end(29, '\0');
    end[0] = 1;
    const QByteArray digest = QCryptographicHash::hash(image, QCryptographicHash::Md5);
    std::memcpy(end.data() + 1, digest.constData(), 16);
    ASSERT_EQ(ackOf(line.exchange(makeFrame(0x0083, 0, 9, 2, end), 1), 0x0083), 0);

    QFile stored(fixture.tempPath(QStringLiteral("2.bin")));
    ASSERT_TRUE(SimFixture::waitUntil([&] { return stored.exists(); }));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), image);
    EXPECT_FALSE(QFileInfo::exists(fixture.tempPath(QStringLiteral("1.bin"))));

    const QString log = fixture.processLog();
    EXPECT_TRUE(log.contains(QStringLiteral("rx 0x0080 to 255/255 seq 0 len 0"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("tx 0x0083 from 9/2 recode 0"))) << log.toStdString();

    line.port.close();
    ASSERT_TRUE(fixture.stopProcess());
    EXPECT_EQ(fixture.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(fixture.process().exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// Served over TCP alone, the line is what a serial device server gives: its address comes first
// on standard output, one client is served at a time, and the faults act on it as on a terminal.
TEST(SimProcess, OverTcpAloneItPrintsItsAddressAndServesOneClientAtATime)
{
    SimFixture fixture;
    ASSERT_TRUE(
        fixture.startProcess({QStringLiteral("--devices"), QStringLiteral("1,2"), QStringLiteral("--tcp"),
                              QStringLiteral("0"), QStringLiteral("--drop"), QStringLiteral("1")}))
        << fixture.errorString().toStdString();
    const QString address = fixture.processPath();
    ASSERT_TRUE(address.startsWith(QStringLiteral("tcp://127.0.0.1:"))) << address.toStdString();

    RawLine line;
    ASSERT_TRUE(line.connect(address));
    // The first reply (device 1's) is dropped, as asked.
    line.exchange(makeFrame(0x0080, 0, 255, 255), 1);
    SimFixture::waitUntil([] { return false; }, 200);
    ASSERT_EQ(line.replies.size(), 1u);
    EXPECT_EQ(line.replies[0].senderId, 2);

    // A second client reads why it is not served, and its connection ends.
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(address.section(':', -1).toUInt()));
    QByteArray said;
    ASSERT_TRUE(SimFixture::waitUntil([&] {
        said += second.readAll();
        return second.state() == QAbstractSocket::UnconnectedState;
    }));
    said += second.readAll();
    EXPECT_EQ(said, QByteArray("zoviz-sim: the line is in use by another client\r\n"));

    // Once the first has gone, the next one is served.
    line.socket.disconnectFromHost();
    ASSERT_TRUE(
        SimFixture::waitUntil([&] { return fixture.processLog().contains(QStringLiteral("has gone")); }));
    RawLine next;
    ASSERT_TRUE(next.connect(address));
    EXPECT_EQ(next.exchange(makeFrame(0x0080, 1, 255, 255), 2).size(), 2u);
    const QString log = fixture.processLog();
    EXPECT_TRUE(log.contains(QStringLiteral("refused: another client is served"))) << log.toStdString();
    ASSERT_TRUE(fixture.stopProcess());
    EXPECT_EQ(fixture.process().exitCode(), 0);
}

// Beside a terminal, the TCP port's address follows the path; each client gets the answers to its
// own requests.
TEST(SimProcess, BesideATerminalEachWayInGetsItsOwnAnswers)
{
    SimFixture fixture;
    const QString link = fixture.tempPath(QStringLiteral("line"));
    ASSERT_TRUE(
        fixture.startProcess({QStringLiteral("--devices"), QStringLiteral("3"), QStringLiteral("--link"),
                              link, QStringLiteral("--tcp"), QStringLiteral("0")}))
        << fixture.errorString().toStdString();
    EXPECT_TRUE(fixture.processPath().startsWith(QStringLiteral("/dev/pts/")));
    ASSERT_TRUE(SimFixture::waitUntil([&] { return fixture.process().canReadLine(); }));
    const QString address = QString::fromLocal8Bit(fixture.process().readLine()).trimmed();
    ASSERT_TRUE(address.startsWith(QStringLiteral("tcp://127.0.0.1:"))) << address.toStdString();

    RawLine terminal;
    RawLine socket;
    ASSERT_TRUE(terminal.open(link));
    ASSERT_TRUE(socket.connect(address));
    EXPECT_EQ(socket.exchange(makeFrame(0x0080, 0, 255, 255), 1).size(), 1u);
    EXPECT_EQ(terminal.exchange(makeFrame(0x0080, 0, 255, 255), 1).size(), 1u);
    SimFixture::waitUntil([] { return false; }, 100);
    // Neither heard the other's answer.
    EXPECT_EQ(socket.replies.size(), 1u);
    EXPECT_EQ(terminal.replies.size(), 1u);
}

TEST(SimProcess, BadArgumentsEndWithAnErrorAndNoPath)
{
    SimFixture fixture;
    EXPECT_FALSE(fixture.startProcess({QStringLiteral("--devices"), QStringLiteral("1,1")}));
    ASSERT_TRUE(SimFixture::waitUntil([&] { return fixture.process().state() == QProcess::NotRunning; }));
    EXPECT_NE(fixture.process().exitCode(), 0);
    EXPECT_TRUE(fixture.processLog().contains(QStringLiteral("--devices")));
}

TEST(SimProcess, ARegularFileUnderTheLinkNameIsLeftAlone)
{
    SimFixture fixture;
    const QString link = fixture.tempPath(QStringLiteral("precious"));
    QFile file(link);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    EXPECT_FALSE(fixture.startProcess({QStringLiteral("--link"), link}));
    ASSERT_TRUE(SimFixture::waitUntil([&] { return fixture.process().state() == QProcess::NotRunning; }));
    EXPECT_NE(fixture.process().exitCode(), 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

// --port serves a serial device: given anything else, the simulator says what it is and leaves it
// as it was (replies written into a user's file would change it).
TEST(SimProcess, APortThatIsNotASerialDeviceIsRefusedAndLeftAsItWas)
{
    SimFixture fixture;
    const QString file = fixture.tempPath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeFile(file, "keep me"));
    const QString fifo = fixture.tempPath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        QString path;
        const char *says;
    } cases[] = {
        {file, "it is a regular file, not a serial device"},
        {fifo, "it is a FIFO, not a serial device"},
        {fixture.tempPath(QString()), "Is a directory"},
        {fixture.tempPath(QStringLiteral("missing")), "No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        SimFixture sim;
        EXPECT_FALSE(sim.startProcess({QStringLiteral("--port"), c.path}));
        ASSERT_TRUE(SimFixture::waitUntil([&] { return sim.process().state() == QProcess::NotRunning; }));
        EXPECT_EQ(sim.process().exitCode(), 1);
        const QString log = sim.processLog();
        EXPECT_EQ(log.count(QLatin1Char('\n')), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.says))) << log.toStdString();
    }
    EXPECT_EQ(readFile(file), QByteArray("keep me"));
}

// The link a simulator is started with (--link) is its own only when nobody else's is there: a
// link to the open line of another simulator, or to anything that is not a simulator's line at all,
// is refused and left as it was; a link to a line that has gone (a simulator that was killed) is
// taken over.

// Starts zoviz-sim on link and expects it to refuse: no path printed, status 1, and one line on
// standard error that names the link.
void expectRefused(SimFixture &fixture, const QString &link, const QString &reason)
{
    EXPECT_FALSE(fixture.startProcess({QStringLiteral("--link"), link}));
    ASSERT_TRUE(SimFixture::waitUntil([&] { return fixture.process().state() == QProcess::NotRunning; }));
    EXPECT_EQ(fixture.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(fixture.process().exitCode(), 1);
    const QString log = fixture.processLog();
    EXPECT_EQ(log.count(QLatin1Char('\n')), 1) << log.toStdString();
    EXPECT_TRUE(log.startsWith(QStringLiteral("zoviz-sim: %1 ").arg(link))) << log.toStdString();
    EXPECT_TRUE(log.contains(reason)) << log.toStdString();
}

// The devices behind path answer the version broadcast, one reply each.
void expectAnswers(const QString &path, std::size_t devices)
{
    RawLine line;
    ASSERT_TRUE(line.open(path)) << line.port.errorString().toStdString();
    EXPECT_EQ(line.exchange(makeFrame(0x0080, 0, 255, 255), devices).size(), devices);
}

TEST(SimProcess, ASecondSimulatorOnTheLinkOfARunningOneIsRefused)
{
    SimFixture first;
    const QString link = first.tempPath(QStringLiteral("line"));
    ASSERT_TRUE(first.startProcess(
        {QStringLiteral("--devices"), QStringLiteral("1,2"), QStringLiteral("--link"), link}))
        << first.errorString().toStdString();

    SimFixture second;
    expectRefused(second, link, QStringLiteral("still open"));

    EXPECT_EQ(QFileInfo(link).symLinkTarget().toStdString(), first.processPath().toStdString());
    expectAnswers(link, 2);
    ASSERT_TRUE(first.stopProcess());
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(SimProcess, ALinkToAnythingButASimulatorsLineIsLeftAlone)
{
    struct Case
    {
        const char *name;
        QString target; // relative: made in the fixture's folder
        bool makeFile;
    };
    const Case cases[] = {
        {"a regular file", QStringLiteral("precious"), true},
        {"a folder", QStringLiteral("folder"), false},
        {"a device", QStringLiteral("/dev/null"), false},
        {"a missing file", QStringLiteral("missing"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimFixture fixture;
        const QString link = fixture.tempPath(QStringLiteral("line"));
        const QString target = c.target.startsWith('/') ? c.target : fixture.tempPath(c.target);
        if (c.makeFile) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("keep me");
        } else if (c.target == QStringLiteral("folder")) {
            ASSERT_TRUE(QDir().mkdir(target));
        }
        ASSERT_TRUE(QFile::link(target, link));

        expectRefused(fixture, link, QStringLiteral("not a simulator's line"));
        EXPECT_EQ(QFileInfo(link).symLinkTarget().toStdString(), target.toStdString());
        if (c.makeFile) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("keep me"));
        }
    }
}

// A simulator that was killed leaves its link behind, to a pseudo-terminal that has gone with it.
TEST(SimProcess, TheLinkOfALineThatHasGoneIsTakenOver)
{
    SimFixture fixture;
    const QString link = fixture.tempPath(QStringLiteral("line"));
    // A number beyond any the system hands out, so no line of another test can be there.
    const QString gone = QStringLiteral("/dev/pts/99999999");
    ASSERT_FALSE(QFileInfo::exists(gone));
    ASSERT_TRUE(QFile::link(gone, link));

    ASSERT_TRUE(fixture.startProcess({QStringLiteral("--link"), link}))
        << fixture.errorString().toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget().toStdString(), fixture.processPath().toStdString());
    expectAnswers(link, 1);
    ASSERT_TRUE(fixture.stopProcess());
    EXPECT_EQ(fixture.process().exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// Whatever stops it (Ctrl+C, kill, a terminal that went away), the simulator removes its link.
TEST(SimProcess, EverySignalThatStopsItRemovesItsLink)
{
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        SimFixture fixture;
        const QString link = fixture.tempPath(QStringLiteral("line"));
        ASSERT_TRUE(fixture.startProcess({QStringLiteral("--link"), link}))
            << fixture.errorString().toStdString();
        ASSERT_TRUE(QFileInfo(link).isSymLink());
        ASSERT_EQ(::kill(static_cast<pid_t>(fixture.process().processId()), signalNumber), 0);
        ASSERT_TRUE(SimFixture::waitUntil([&] { return fixture.process().state() == QProcess::NotRunning; }));
        EXPECT_EQ(fixture.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(fixture.process().exitCode(), 0);
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }
}

// A bench read from standard input or a FIFO whose writer says nothing holds its reader in a read
// that does not return; a signal still ends the program at once, and as usual.
TEST(SimProcess, ASignalEndsItWhileItsBenchWaitsForInput)
{
    SimFixture fixture;
    const QString fifo = fixture.tempPath(QStringLiteral("bench"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &bench : {QStringLiteral("-"), fifo}) {
        SCOPED_TRACE(bench.toStdString());
        SimFixture sim;
        const QString link = sim.tempPath(QStringLiteral("line"));
        ASSERT_TRUE(sim.startProcess({QStringLiteral("--bench"), bench, QStringLiteral("--link"), link}))
            << sim.errorString().toStdString();
        QFile writer(fifo);
        if (bench == fifo) {
            // A controller through the FIFO, which then stays open and silent.
            ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            writer.write("plug 4 boot=0\n");
            expectAnswers(link, 1);
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(sim.process().processId()), SIGINT), 0);
        ASSERT_TRUE(
            SimFixture::waitUntil([&] { return sim.process().state() == QProcess::NotRunning; }, 5000));
        EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.process().exitCode(), 0);
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }
}

// Someone else re-points the link while the simulator runs: it is theirs now and stays.
TEST(SimProcess, ALinkReplacedWhileRunningIsNotRemovedAtTheEnd)
{
    SimFixture fixture;
    const QString link = fixture.tempPath(QStringLiteral("line"));
    ASSERT_TRUE(fixture.startProcess({QStringLiteral("--link"), link}))
        << fixture.errorString().toStdString();

    const QString theirs = fixture.tempPath(QStringLiteral("theirs"));
    const QString replacement = fixture.tempPath(QStringLiteral("line.new"));
    ASSERT_TRUE(QFile::link(theirs, replacement));
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(link).constData()), 0);

    ASSERT_TRUE(fixture.stopProcess());
    EXPECT_EQ(fixture.process().exitCode(), 0);
    EXPECT_EQ(QFileInfo(link).symLinkTarget().toStdString(), theirs.toStdString());
}

} // namespace
