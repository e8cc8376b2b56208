#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

#include "link/Line.h"
#include "link/SerialManager.h"
#include "link/TcpKeepAlive.h"
#include "link/TcpLine.h"
#include "support/OpenLine.h"
#include "support/SilentServer.h"
#include "support/WaitUntil.h"

// A network line against real servers in this process: a QTcpServer that serves, one that says
// no, a port where nothing listens and one whose queue is full, so that its connections never
// complete.
namespace {

constexpr int kWaitMs = 10000;

QString addressOf(const QTcpServer &server)
{
    const QString host = server.serverAddress().protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(server.serverAddress().toString())
                             : server.serverAddress().toString();
    return QStringLiteral("tcp://%1:%2").arg(host).arg(server.serverPort());
}

// Every outcome of a line's pending opens, in order.
struct OpenOutcomes
{
    explicit OpenOutcomes(QObject *sender)
    {
        QObject::connect(static_cast<Line *>(sender), &Line::openFinished,
                         [this](bool opened) { outcomes.push_back(opened); });
    }
    std::vector<bool> outcomes;
};

// The server's side of the one connection it accepted.
QTcpSocket *accepted(QTcpServer &server)
{
    if (!waitUntil([&server] { return server.hasPendingConnections(); }, kWaitMs))
        return nullptr;
    return server.nextPendingConnection();
}

// A port of this machine where nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

TEST(TcpLine, OpensOnceTheConnectionHasStoodAndCarriesBytesBothWays)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    TcpLine line(addressOf(server));
    OpenOutcomes finished(&line);

    EXPECT_FALSE(line.open());
    EXPECT_TRUE(line.isOpening());
    QTcpSocket *client = accepted(server);
    ASSERT_NE(client, nullptr);
    // Accepted, but not settled: nothing above the line may use it yet.
    EXPECT_FALSE(line.device()->isOpen());
    ASSERT_TRUE(waitUntil([&finished] { return !finished.outcomes.empty(); }, kWaitMs));
    EXPECT_TRUE(finished.outcomes.front());
    EXPECT_TRUE(line.isOpen());
    EXPECT_FALSE(line.isOpening());
    EXPECT_EQ(line.openFailure(), PortOpenFailure::None);
    EXPECT_TRUE(line.lastError().isEmpty());

    // What only a serial port has, a network line has not.
    EXPECT_EQ(line.serialPort(), nullptr);
    EXPECT_EQ(line.baudRate(), 0);
    EXPECT_FALSE(line.isListed());
    EXPECT_EQ(Line::of(line.device()), &line);
    EXPECT_EQ(Line::of(client), nullptr);

    const QByteArray request("\x5A\x01\x02\x00\xFF", 5);
    EXPECT_EQ(line.device()->write(request), request.size());
    QByteArray atServer;
    ASSERT_TRUE(waitUntil(
        [&] {
            atServer += client->readAll();
            return atServer.size() >= request.size();
        },
        kWaitMs));
    EXPECT_EQ(atServer, request);

    const QByteArray answer("\x5A\x00\x0D\x0A\x11\x13", 6);
    int readable = 0;
    QObject::connect(line.device(), &QIODevice::readyRead, [&readable] { ++readable; });
    client->write(answer);
    QByteArray atLine;
    ASSERT_TRUE(waitUntil(
        [&] {
            atLine += line.device()->readAll();
            return atLine.size() >= answer.size();
        },
        kWaitMs));
    EXPECT_EQ(atLine, answer);
    EXPECT_GE(readable, 1);
}

TEST(TcpLine, AServerThatClosesAtOnceServesAnotherAndItsWordsAreKept)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket *client = server.nextPendingConnection();
        client->write("Port already in use\r\n");
        client->disconnectFromHost();
    });
    TcpLine line(addressOf(server));
    EXPECT_FALSE(openAndWait(line));
    EXPECT_FALSE(line.device()->isOpen());
    EXPECT_EQ(line.openFailure(), PortOpenFailure::Busy);
    EXPECT_EQ(line.lastError().toStdString(),
              "the server closed the connection at once: \"Port already in use\"");
    EXPECT_TRUE(
        PortOpenFailure::advice(line.openFailure(), line.name()).contains(QStringLiteral("another client")));
}

TEST(TcpLine, FailuresToOpenSayWhy)
{
    const quint16 nothingThere = closedPort();
    const struct
    {
        QString name;
        PortOpenFailure::Reason reason;
        const char *says;
        bool atOnce; // known before anything goes out: never pending
    } cases[] = {
        {QStringLiteral("tcp://127.0.0.1:%1").arg(nothingThere), PortOpenFailure::NoServer, "refused", false},
        {QStringLiteral("tcp://127.0.0.1"), PortOpenFailure::BadAddress, "no port number", true},
        {QStringLiteral("tcp://127.0.0.1:0"), PortOpenFailure::BadAddress, "port 0 is out of range", true},
        {QStringLiteral("tcp://127.0.0.1:70000"), PortOpenFailure::BadAddress, "port 70000 is out of range",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TcpLine line(c.name);
        OpenOutcomes finished(&line);
        EXPECT_FALSE(line.open());
        // A refusal is the system's to tell, later (Linux) or at once (Wine's Windows sockets);
        // what is wrong with the name is known before anything goes out.
        const bool pending = line.isOpening();
        if (c.atOnce) {
            EXPECT_FALSE(pending);
        }
        if (pending) {
            ASSERT_TRUE(waitUntil([&finished] { return !finished.outcomes.empty(); }, kWaitMs));
        }
        EXPECT_EQ(finished.outcomes.size(), pending ? 1u : 0u);
        EXPECT_FALSE(line.isOpen());
        EXPECT_EQ(line.openFailure(), c.reason);
        EXPECT_TRUE(line.lastError().contains(QString::fromUtf8(c.says), Qt::CaseInsensitive))
            << line.lastError().toStdString();
    }
}

TEST(TcpLine, AnUnknownHostIsNamedSo)
{
    // The machine's resolver decides; where it does not answer at all, there is nothing to see.
    const QHostInfo lookup = QHostInfo::fromName(QStringLiteral("nosuch.invalid"));
    if (lookup.error() != QHostInfo::HostNotFound)
        GTEST_SKIP() << "this machine's resolver does not answer for nosuch.invalid: "
                     << lookup.errorString().toStdString();
    TcpLine line(QStringLiteral("tcp://nosuch.invalid:2000"));
    EXPECT_FALSE(openAndWait(line));
    EXPECT_EQ(line.openFailure(), PortOpenFailure::UnknownHost);
    EXPECT_TRUE(
        PortOpenFailure::advice(line.openFailure(), line.name()).contains(QStringLiteral("not known")));
}

TEST(TcpLine, AServerThatNeverAnswersEndsAtTheDeadline)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows refuses a connection past a full listen queue instead of leaving it unanswered";
#endif
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    TcpLine line(silent.address());
    EXPECT_FALSE(openAndWait(line));
    EXPECT_EQ(line.openFailure(), PortOpenFailure::NoAnswer);
    EXPECT_EQ(line.lastError().toStdString(), "no answer within 5 s");
    EXPECT_FALSE(line.isOpening());
}

TEST(TcpLine, GivingUpWhileConnectingTellsNothing)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows refuses a connection past a full listen queue instead of leaving it unanswered";
#endif
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    TcpLine line(silent.address());
    OpenOutcomes finished(&line);
    EXPECT_FALSE(line.open());
    ASSERT_TRUE(line.isOpening());
    line.close();
    EXPECT_FALSE(line.isOpening());
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(finished.outcomes.empty());
    EXPECT_FALSE(line.isOpen());
}

TEST(TcpLine, AConnectionTheServerClosesIsLostOnceAndOpensAgainOnTheSameDevice)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    TcpLine line(addressOf(server));
    QIODevice *device = line.device();
    ASSERT_TRUE(openAndWait(line));
    QPointer<QTcpSocket> client = accepted(server);
    ASSERT_FALSE(client.isNull());

    int lost = 0;
    int closing = 0;
    QObject::connect(&line, &Line::lost, [&lost] { ++lost; });
    QObject::connect(device, &QIODevice::aboutToClose, [&closing] { ++closing; });
    client->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&lost] { return lost > 0; }, kWaitMs));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(closing, 1);
    EXPECT_FALSE(device->isOpen());
    EXPECT_EQ(line.lossReason().toStdString(), "the server closed the connection");

    ASSERT_TRUE(openAndWait(line));
    EXPECT_EQ(line.device(), device);
    EXPECT_TRUE(device->isOpen());
    EXPECT_TRUE(line.lossReason().isEmpty());
}

TEST(TcpLine, AnIpv6AddressInBrackets)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHostIPv6))
        GTEST_SKIP() << "no IPv6 loopback here: " << server.errorString().toStdString();
    TcpLine line(QStringLiteral("tcp://[::1]:%1").arg(server.serverPort()));
    EXPECT_TRUE(openAndWait(line)) << line.lastError().toStdString();
}

// The manager makes a network line from its name: its device is what GetPort() hands out, and
// it has no serial port.
TEST(TcpLine, TheManagerHandsOutItsDeviceAndNoSerialPort)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    SerialManager manager;
    std::vector<bool> finished;
    QObject::connect(&manager, &SerialManager::openFinished,
                     [&finished](bool opened) { finished.push_back(opened); });
    EXPECT_FALSE(manager.OpenPort(addressOf(server)));
    EXPECT_TRUE(manager.isOpening());
    EXPECT_TRUE(manager.HasPortName());
    ASSERT_NE(manager.GetPort(), nullptr);
    EXPECT_EQ(manager.GetPort(), manager.line()->device());
    EXPECT_EQ(manager.serialPort(), nullptr);
    EXPECT_FALSE(manager.ReopenPort()); // opening already
    ASSERT_TRUE(waitUntil([&finished] { return !finished.empty(); }, kWaitMs));
    EXPECT_TRUE(finished.front());
    EXPECT_TRUE(manager.GetPort()->isOpen());
    EXPECT_EQ(manager.lastOpenError(), QSerialPort::NoError);
    EXPECT_EQ(SerialManager::portLocation(addressOf(server)), addressOf(server));
}

// A server gone from the network answers nothing at all, not even to say that the connection has
// ended. Here the loopback of a network namespace of the test's own is taken down under an open
// line: whatever is sent is acknowledged by nobody, and an idle line's keep-alive probes go
// unanswered. ctest runs these in such a namespace (test_tcp_line_silent); elsewhere they are left
// out with that reason.
class SilentNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("ZOVIZ_NETWORK_NAMESPACE") != QStringLiteral("private"))
            GTEST_SKIP() << "needs a network namespace of its own to take its loopback down; ctest runs "
                            "it in one as test_tcp_line_silent";
        ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", "up"}), 0);
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        line = std::make_unique<TcpLine>(addressOf(server));
        ASSERT_TRUE(openAndWait(*line));
        QObject::connect(line.get(), &Line::lost, [this] { ++lost; });
        ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", "down"}), 0);
    }
    // Only in the namespace of its own: elsewhere nothing was taken down (and there may be no ip).
    void TearDown() override
    {
        if (qEnvironmentVariable("ZOVIZ_NETWORK_NAMESPACE") == QStringLiteral("private"))
            QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", "up"});
    }

    QTcpServer server;
    std::unique_ptr<TcpLine> line;
    int lost = 0;
};

TEST_F(SilentNetwork, WhatIsSentAndNeverAcknowledgedLosesTheLine)
{
    line->device()->write(QByteArray("\x5A\x00\x00", 3));
    ASSERT_TRUE(waitUntil([this] { return lost > 0; }, TcpKeepAlive::kSilenceMs + 5000));
    EXPECT_FALSE(line->isOpen());
    EXPECT_EQ(line->lossReason().toStdString(), "the connection went silent");
}

TEST_F(SilentNetwork, AnIdleLineWhoseProbesGoUnansweredIsLost)
{
    const int probesMs =
        (TcpKeepAlive::kIdleSeconds + TcpKeepAlive::kProbes * TcpKeepAlive::kProbeIntervalSeconds) * 1000;
    ASSERT_TRUE(waitUntil([this] { return lost > 0; }, probesMs + 5000));
    EXPECT_EQ(line->lossReason().toStdString(), "the connection went silent");
}

} // namespace
