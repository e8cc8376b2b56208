/*
 * Runs the command-line tool as its own process against a simulated line that this process serves
 * on a local TCP port, then checks exit codes, output, JSON reports and what each simulated device
 * stored. Each test makes a SimFixture, calls startTcp with the device ids the line should hold,
 * and passes tcpAddress() as --port. Two local helpers read a report file and build an encrypted
 * image file. The later tests break the connection, refuse it, leave it unanswered or make it
 * unopenable, and check the reason given and that no frame reaches any other line.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "CliRunner.h"
#include "firmware/AesCipher.h"
#include "firmware/EncFileFormat.h"
#include "support/CurrentFolder.h"
#include "support/FileContents.h"
#include "support/PatternImage.h"
#include "support/SilentServer.h"
#include "support/SimFixture.h"

// Every command over a network line: the real zoviz-cli against the simulator served on a TCP
// port of this process, as a bench reaches a line through a serial device server.
namespace {

// Returns an empty object both when the file cannot be opened and when its text is not a JSON
// object. A missing or broken report therefore fails the records-size assertions instead of
// crashing.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Wraps a plain image in the encrypted file layout using AesCipher, with the four numeric
// arguments left at zero and the AES-128-CBC type. If build fails it returns an empty array, so
// the test writes an empty file and fails on the stored image.
QByteArray encrypted(const QByteArray &image)
{
    AesCipher cipher;
    QByteArray file;
    if (!EncFileFormat::build(cipher, image, 0, 0, 0, 0, EncFileFormat::kTypeAes128Cbc, &file))
        return {};
    return file;
}

} // namespace

TEST(CliTcp, VersionLinesAreThoseOfASerialPort)
{
    // Device 0x1A gets its version before the run; device 1 keeps the version the simulator gives
    // it.
    SimFixture sim;
    ASSERT_TRUE(sim.startTcp({1, 0x1A})) << sim.errorString().toStdString();
    sim.device(0x1A).version.appVersion = 0x01020304u;
    const CliRun run = CliRunner::run({"version", "--port", sim.tcpAddress()});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList expected = {
        "Device [id: 0x01] info, Loader: 1.0.0.1        App: 2.3.0.1        CpuID: C0-DE-00-01",
        "Device [id: 0x1a] info, Loader: 1.0.0.26        App: 1.2.3.4        CpuID: C0-DE-00-1A",
    };
    EXPECT_EQ(run.outLines(), expected);
    // The network line sends a frame of code 0x0080 to device 1 exactly once, as many times as a
    // serial port does.
    EXPECT_EQ(sim.device(1).frameCount(0x0080), 1);
}

TEST(CliTcp, ParametersAreWrittenAndReadBack)
{
    SimFixture sim;
    ASSERT_TRUE(sim.startTcp({1})) << sim.errorString().toStdString();
    // Writes every parameter in one call; the two checks that follow read the result directly from
    // the simulated device.
    const CliRun set = CliRunner::run({"params",
                                       "set",
                                       "--port",
                                       sim.tcpAddress(),
                                       "--id",
                                       "1",
                                       "--motor-code",
                                       "2712",
                                       "--motor-id",
                                       "2",
                                       "--current-limit",
                                       "100",
                                       "--voltage-limit",
                                       "200",
                                       "--speed-limit",
                                       "300",
                                       "--direction",
                                       "cw",
                                       "--stall-protection",
                                       "on"});
    ASSERT_TRUE(set.finished) << set.err.toStdString();
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    // The value passed as --motor-id is the one that lands in parameters.id.
    EXPECT_EQ(sim.device(1).parameters.id, 2);
    EXPECT_EQ(sim.device(1).parameters.ecurrentLimit, 100);

    const CliRun get = CliRunner::run({"params", "get", "--port", sim.tcpAddress(), "--id", "1"});
    ASSERT_TRUE(get.finished) << get.err.toStdString();
    EXPECT_EQ(get.exitCode, 0) << get.err.toStdString();
    // The get prints one line. The limit of 100 appears as eight hex digits: 100 is 0x64, so it
    // reads 0x00000064.
    EXPECT_EQ(get.outLines().size(), 1);
    EXPECT_TRUE(get.out.contains(QStringLiteral("ecurrentlimit:0x00000064"))) << get.out.toStdString();
}

TEST(CliTcp, ExchangeRowsFollowTheModel)
{
    SimFixture sim;
    ASSERT_TRUE(sim.startTcp({7})) << sim.errorString().toStdString();
    const QString csvPath = sim.tempPath(QStringLiteral("run.csv"));
    // Asks for five samples, 20 apart, with a current set-point of 80, written to a CSV in the
    // fixture's temp folder.
    const CliRun run = CliRunner::run({"exchange", "--port", sim.tcpAddress(), "--id", "7", "--current", "80",
                                       "--every", "20", "--count", "5", "--csv", csvPath});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // trimmed() drops the final newline, so split does not add an empty row to the count.
    const QList<QByteArray> rows = readFile(csvPath).trimmed().split('\n');
    ASSERT_EQ(rows.size(), 6) << readFile(csvPath).toStdString(); // header and five samples
    EXPECT_EQ(sim.device(7).lastSetPoint()->value, 80);
}

TEST(CliTcp, UpgradeOfABinAndOfAnEncStoresTheImageExactly)
{
    // The image is 16 * 1024 + 100 = 16484 bytes, so its size is not a round number of KiB.
    const QByteArray image = patternImage(16 * 1024 + 100, 5);
    // The same image is sent once as a plain file and once encrypted. Each pass has its own
    // SimFixture, so the first pass's stored image cannot satisfy the second.
    for (const bool enc : {false, true}) {
        SCOPED_TRACE(enc ? "enc" : "bin");
        SimFixture sim;
        ASSERT_TRUE(sim.startTcp({1})) << sim.errorString().toStdString();
        const QString path = sim.tempPath(enc ? QStringLiteral("motor.enc") : QStringLiteral("motor.bin"));
        ASSERT_TRUE(writeFile(path, enc ? encrypted(image) : image));
        const CliRun run = CliRunner::run({"upgrade", "--port", sim.tcpAddress(), "--id", "1", path});
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        // Both passes must leave the plain image on the device, so the encrypted file is decrypted
        // before it is sent.
        EXPECT_EQ(sim.device(1).storedImage(), image);
    }
}

TEST(CliTcp, AStationOfTwoNetworkLinesFlashesBothAtOnce)
{
    // Two separate simulated lines, each holding devices 1 and 2. The image and the report live in
    // a's temp folder; b only serves its port.
    SimFixture a;
    SimFixture b;
    ASSERT_TRUE(a.startTcp({1, 2}) && b.startTcp({1, 2}));
    const QByteArray image = patternImage(6000, 9);
    const QString imagePath = a.tempPath(QStringLiteral("motor.bin"));
    ASSERT_TRUE(writeFile(imagePath, image));
    const QString reportPath = a.tempPath(QStringLiteral("out.json"));
    // One run receives both --port options and --id 1,2, so it flashes four devices.
    const CliRun run = CliRunner::run({"upgrade", "--port", a.tcpAddress(), "--port", b.tcpAddress(), "--id",
                                       "1,2", imagePath, "--report", reportPath});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    for (SimFixture *line : {&a, &b}) {
        EXPECT_EQ(line->device(1).storedImage(), image);
        EXPECT_EQ(line->device(2).storedImage(), image);
    }
    const QJsonArray records = readJson(reportPath).value("records").toArray();
    // The report has one record per line and device, 2 × 2 = 4. Records 0 and 2 carry a's and b's
    // addresses, so each line's two records sit next to each other, with a's first.
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records.at(0).toObject().value("port").toString(), a.tcpAddress());
    EXPECT_EQ(records.at(2).toObject().value("port").toString(), b.tcpAddress());
    for (const QJsonValue &record : records)
        EXPECT_EQ(record.toObject().value("result").toString(), QStringLiteral("ok"));
}

// The server closes the connection after chunk 12 and listens again 300 ms later: the line waits
// for it, connects again and sends the image again from chunk 0.
TEST(CliTcp, AConnectionDroppedMidUpgradeAndBackWithinTheWaitGivesTheExactImage)
{
    SimFixture sim;
    ASSERT_TRUE(sim.startTcp({1})) << sim.errorString().toStdString();
    const QByteArray image = patternImage(9000, 3);
    const QString imagePath = sim.tempPath(QStringLiteral("motor.bin"));
    ASSERT_TRUE(writeFile(imagePath, image));
    // 300 ms is well inside the 10 s that --port-wait allows below.
    sim.simulator().unplugAfterChunk(12, 300);
    const QString reportPath = sim.tempPath(QStringLiteral("out.json"));
    const CliRun run = CliRunner::run({"upgrade", "--port", sim.tcpAddress(), "--id", "1", imagePath,
                                       "--report", reportPath, "--port-wait", "10"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(sim.device(1).storedImage(), image);
    // Two clients served means the first connection plus exactly one reconnection.
    EXPECT_EQ(sim.simulator().tcpClientsServed(), 2);
    const QJsonObject record = readJson(reportPath).value("records").toArray().at(0).toObject();
    // The report counts the reconnection as one restart.
    EXPECT_EQ(record.value("restarts").toInt(), 1);
    // The wait message names the address, the reason and the wait in seconds taken from
    // --port-wait.
    EXPECT_TRUE(run.err.contains(QStringLiteral("%1: the port was lost (the server closed the connection); "
                                                "waiting up to 10 s for it to come back")
                                     .arg(sim.tcpAddress())))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("starts over from chunk 0"))) << run.err.toStdString();
}

TEST(CliTcp, AConnectionDroppedForGoodIsAPortLost)
{
    SimFixture sim;
    ASSERT_TRUE(sim.startTcp({1, 2})) << sim.errorString().toStdString();
    const QString imagePath = sim.tempPath(QStringLiteral("motor.bin"));
    ASSERT_TRUE(writeFile(imagePath, patternImage(9000, 3)));
    // A delay of -1 means the server does not listen again. --port-wait 1 keeps the test to about
    // a second of waiting.
    sim.simulator().unplugAfterChunk(12, -1);
    const QString reportPath = sim.tempPath(QStringLiteral("out.json"));
    const CliRun run = CliRunner::run({"upgrade", "--port", sim.tcpAddress(), "--id", "1,2", imagePath,
                                       "--report", reportPath, "--port-wait", "1"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    // Exit code 5 is "the port could not be opened", as the help lists it.
    EXPECT_EQ(run.exitCode, 5) << run.out.toStdString() << run.err.toStdString();
    const QJsonArray records = readJson(reportPath).value("records").toArray();
    ASSERT_EQ(records.size(), 2);
    // Device 1 is reported as port-lost. Device 2 is reported as not-tried, and its reason carries
    // the refused reconnection.
    EXPECT_EQ(records.at(0).toObject().value("result").toString(), QStringLiteral("port-lost"));
    EXPECT_EQ(records.at(1).toObject().value("result").toString(), QStringLiteral("not-tried"));
    EXPECT_TRUE(
        records.at(1).toObject().value("reason").toString().contains(QStringLiteral("Connection refused")))
        << records.at(1).toObject().value("reason").toString().toStdString();
    EXPECT_TRUE(sim.device(2).storedImage().isEmpty());
}

// A network line that cannot be opened says why in its own words, and nothing is sent anywhere
// else: in particular not to a path that the name would be read as ("tcp:/127.0.0.1" in the
// folder the tool runs in, which here leads to a simulator that would answer).
TEST(CliTcp, NetworkLinesThatDoNotOpenSayWhyAndSendNothingElsewhere)
{
    SimFixture decoy;
    ASSERT_TRUE(decoy.start({1})) << decoy.errorString().toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("tcp:")));
    ASSERT_TRUE(QFile::link(decoy.path(), work.filePath(QStringLiteral("tcp:/127.0.0.1"))));
    ASSERT_TRUE(QFile::link(decoy.path(), work.filePath(QStringLiteral("tcp:/127.0.0.1:0"))));

    // Listening and then closing gives a local port that was free a moment ago and now has no
    // listener, so connecting to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString nothingThere = QStringLiteral("tcp://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    // A line whose one client place is taken.
    SimFixture busy;
    ASSERT_TRUE(busy.startTcp({1})) << busy.errorString().toStdString();
    // The holder takes the busy line's one client place. The wait makes sure the simulator has
    // accepted it before any run starts.
    QTcpSocket holder;
    holder.connectToHost(QHostAddress::LocalHost,
                         static_cast<quint16>(busy.tcpAddress().section(':', -1).toUInt()));
    ASSERT_TRUE(SimFixture::waitUntil([&] { return busy.simulator().hasTcpClient(); }));

    // says must follow "cannot open port ADDRESS: ". advises must appear somewhere in the error
    // output; if it is empty, no "Hint:" may appear at all.
    const struct
    {
        QString port;
        const char *says;
        const char *advises; // empty: no hint
    } cases[] = {
        {nothingThere, "Connection refused", "Hint: Nothing listens at"},
        {QStringLiteral("tcp://127.0.0.1"), "no port number (write tcp://HOST:PORT", ""},
        {QStringLiteral("tcp://127.0.0.1:0"), "port 0 is out of range (1 to 65535)", ""},
        {QStringLiteral("tcp://127.0.0.1:70000"), "port 70000 is out of range (1 to 65535)", ""},
        {busy.tcpAddress(),
         "the server closed the connection at once: \"zoviz-sim: the line is in use by another client\"",
         "serves another client: close that connection first"},
    };
    // Runs the tool with work as its current folder, so a relative-path reading of an address
    // would reach the decoy links.
    CurrentFolder inWork(work.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        for (const char *command : {"version", "upgrade"}) {
            SCOPED_TRACE(command);
            QStringList arguments{command, "--port", c.port};
            if (QString::fromUtf8(command) == QStringLiteral("upgrade")) {
                // upgrade needs an existing image file, which is put in the decoy's temp folder.
                // The port fails first, so no byte of the image is sent.
                ASSERT_TRUE(writeFile(decoy.tempPath(QStringLiteral("none.bin")), patternImage(300, 1)));
                arguments << "--id"
                          << "1" << decoy.tempPath(QStringLiteral("none.bin"));
            }
            const CliRun run = CliRunner::run(arguments);
            ASSERT_TRUE(run.finished) << run.err.toStdString();
            EXPECT_EQ(run.exitCode, 5) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(
                QStringLiteral("cannot open port %1: %2").arg(c.port, QString::fromUtf8(c.says))))
                << run.err.toStdString();
            if (*c.advises != '\0')
                EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.advises))) << run.err.toStdString();
            else
                EXPECT_FALSE(run.err.contains(QStringLiteral("Hint:"))) << run.err.toStdString();
            // A network address never gets the advice that names the ports command.
            EXPECT_FALSE(run.err.contains(QStringLiteral("zoviz-cli ports"))) << run.err.toStdString();
        }
    }
    // No frame reached the decoy through the links, and none reached the busy line past its other
    // client.
    EXPECT_EQ(decoy.simulator().framesReceived(), 0);
    EXPECT_EQ(busy.simulator().framesReceived(), 0);
}

TEST(CliTcp, AnUnknownHostIsNamedSo)
{
    // ".invalid" is a reserved top-level name. If this machine's resolver does not report
    // HostNotFound for it, the test is skipped, because the tool's message could then differ.
    const QHostInfo lookup = QHostInfo::fromName(QStringLiteral("nosuch.invalid"));
    if (lookup.error() != QHostInfo::HostNotFound)
        GTEST_SKIP() << "this machine's resolver does not answer for nosuch.invalid: "
                     << lookup.errorString().toStdString();
    const CliRun run = CliRunner::run({"version", "--port", "tcp://nosuch.invalid:4001"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Hint: The host of tcp://nosuch.invalid:4001 is not known")))
        << run.err.toStdString();
}

TEST(CliTcp, AServerThatNeverAnswersEndsAtTheDeadline)
{
#ifdef Q_OS_WIN
    // On other systems a connection past the SilentServer's full listen queue is left unanswered,
    // and that is what the 5 s deadline is measured against.
    GTEST_SKIP() << "Windows refuses a connection past a full listen queue instead of leaving it unanswered";
#endif
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    // Exit code 5 and both messages show the tool stops at its own deadline instead of waiting for
    // the system's connect timeout.
    const CliRun run = CliRunner::run({"version", "--port", silent.address()});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("cannot open port %1: no answer within 5 s").arg(silent.address())))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("does not answer: check the address, the network")))
        << run.err.toStdString();
}
