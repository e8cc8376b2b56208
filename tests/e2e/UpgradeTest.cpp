#include <QMessageBox>

#include "WindowHarness.h"
#include "firmware/CryptographicFileMgr.h"
#include "protocol/CommandCode.h"
#include "support/PatternImage.h"

// The firmware upgrade end to end: the real window offscreen, a real pseudo-terminal and a
// simulated controller that keeps what it receives.
class UpgradeTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp; // the program's temporary folder: what it leaves there is seen here
    QTemporaryDir m_files;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }
    QStringList leftovers() const { return QDir(m_tmp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    // Starts an upgrade of path from the window.
    static void startUpgrade(WindowHarness &h, const QString &path)
    {
        h.ui().FilePath_LineEdit->setText(path);
        h.click(h.ui().Update_PushButton);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
    }
    void cleanup() { QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(", "))); }

    void plainImages_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QList<int>>("progress");
        QTest::newRow("0 bytes") << 0 << 0 << QList<int>{0, 1};
        QTest::newRow("300 bytes") << 300 << 1 << QList<int>{0, 1, 2};
        QTest::newRow("512 bytes") << 512 << 2 << QList<int>{0, 1, 2};
        QTest::newRow("513 bytes") << 513 << 2 << QList<int>{0, 1, 2, 3};
        QTest::newRow("1024 bytes") << 1024 << 4 << QList<int>{0, 1, 2, 3, 4};
    }
    void plainImages()
    {
        QFETCH(int, size);
        QFETCH(int, maximum);
        QFETCH(QList<int>, progress);
        WindowHarness h;
        QVERIFY(h.started);
        QVERIFY(h.open());
        const QByteArray bytes = patternImage(size, 1000 + size);
        const QString path = writeFile("motor.bin", bytes);
        QSignalSpy progressSpy(h.window.get(), &ZodavAzuvidEvudiduvo::SignUpdateProgressBar);
        LogCapture log;
        startUpgrade(h, path);
        QCOMPARE(h.lines().first(), QStringLiteral("Device[id: 0x01] start update ,file size is %1 bytes").arg(size));
        QCOMPARE(h.ui().progressBar->maximum(), maximum);
        QVERIFY(log.contains(5, "Encrypt", "EncryptType:0"));
        QVERIFY(log.contains(4, "Upgrade", "Upgrade ready!"));

        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.lastColour().name(), QStringLiteral("#008000"));
        QVERIFY(log.contains(1, "Upgrade", "Request of upgrade is success !"));
        QVERIFY(log.contains(1, "Upgrade", "UpdateMotor Completed, All Success"));
        SimDevice &device = h.sim.device(1);
        QCOMPARE(device.announcedSize(), uint32_t(size));
        QCOMPARE(device.storedImage(), bytes);
        QCOMPARE(device.storedCount(), 1);
        QCOMPARE(device.frameCount(UPGRADE_REQUEST), 1);
        QCOMPARE(device.frameCount(UPGRADE_DATA), progress.size() - 1);
        QCOMPARE(device.frameCount(UPGRADE_END), 1);
        QList<int> values;
        for (const QList<QVariant> &signal : progressSpy)
            values << signal.at(0).toInt();
        QCOMPARE(values, progress);
        QCOMPARE(h.lines(), (QStringList{QStringLiteral("Device[id: 0x01] start update ,file size is %1 bytes").arg(size),
                                         "Send data...", "Request upgrade end...", "Updatemotor Success!"}));
        QVERIFY(!h.window->isUpgrading());
        QCOMPARE(h.window->sender().chunkIndex, 0u);
    }

    void receiverIdInTheStartLine()
    {
        WindowHarness h({10});
        QVERIFY(h.started);
        QVERIFY(h.open());
        h.ui().ReceverID_spinBox->setValue(10);
        const QByteArray bytes = patternImage(1024, 7);
        startUpgrade(h, writeFile("motor.bin", bytes));
        QCOMPARE(h.lines().first(), QStringLiteral("Device[id: 0x0a] start update ,file size is 1024 bytes"));
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(10).storedImage(), bytes);
    }

    void encryptedFiles_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("type 0") << 0 << ".enc";
        QTest::newRow("type 1") << 1 << ".enc";
        QTest::newRow("type 1, upper case") << 1 << ".ENC";
    }
    void encryptedFiles()
    {
        QFETCH(int, type);
        QFETCH(QString, suffix);
        WindowHarness h;
        QVERIFY(h.started);
        QVERIFY(h.open());
        const QByteArray bytes = patternImage(1000, 99);
        const QString bin = writeFile("motor.bin", bytes);
        {
            CryptographicFileMgr manager;
            QVERIFY(manager.encrypt(bin, 0, 1, 2, static_cast<uint8_t>(type)));
        }
        const QString enc = m_files.filePath("motor" + suffix);
        QFile::remove(enc);
        QVERIFY(QFile::rename(bin + ".enc", enc));
        startUpgrade(h, enc);
        QCOMPARE(h.lines().first(), QStringLiteral("Device[id: 0x01] start update ,file size is 1000 bytes"));
        // The plain image is the program's own, and has no name on disk even while it is sent.
        QVERIFY(h.window->hasPrivateImage());
        QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(", ")));
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
        QVERIFY(!h.window->hasPrivateImage());
        QVERIFY(!QFile::exists(QDir::current().filePath("tmp.bin")));
    }

    // A broken .enc file sends nothing; the window says why.
    void brokenEncryptedFileSendsNothing()
    {
        WindowHarness h;
        QVERIFY(h.started);
        QVERIFY(h.open());
        const QString bin = writeFile("motor.bin", patternImage(600, 3));
        {
            CryptographicFileMgr manager;
            QVERIFY(manager.encrypt(bin, 0, 0, 0, 1));
        }
        QFile enc(bin + ".enc");
        QVERIFY(enc.open(QIODevice::ReadWrite));
        QByteArray content = enc.readAll();
        content[100] = static_cast<char>(content[100] ^ 0x01);
        enc.seek(0);
        enc.write(content);
        enc.close();

        LogCapture log;
        startUpgrade(h, enc.fileName());
        QVERIFY(log.contains(3, "Verify", "ENC file verify error!"));
        QCOMPARE(h.lines().size(), 1);
        QVERIFY(h.lastLine().startsWith("Upgrade not started"));
        QCOMPARE(h.lastColour().name(), QStringLiteral("#ff0000"));
        QTest::qWait(200);
        QCOMPARE(h.sim.simulator().framesReceived(), 0);
        QVERIFY(!h.window->isUpgrading());
    }

    void unusableImagesSendNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("directory") << "directory";
        QTest::newRow("over 4 GiB") << "huge";
    }
    void unusableImagesSendNothing()
    {
        QFETCH(QString, kind);
        WindowHarness h;
        QVERIFY(h.started);
        QVERIFY(h.open());
        QString path = m_files.filePath("firmware.bin");
        if (kind == "directory") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile huge(path);
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(qint64(UINT32_MAX) + 1)); // sparse: no disk space used
        }
        startUpgrade(h, path);
        QCOMPARE(h.lines().size(), 1);
        QVERIFY2(h.lastLine().startsWith("Upgrade not started"), qPrintable(h.lastLine()));
        QTest::qWait(200);
        QCOMPARE(h.sim.simulator().framesReceived(), 0);
        if (kind == "directory")
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }

    void missingPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "" << "No File Path";
        QTest::newRow("missing") << "/nonexistent/motor.bin" << "Invalid File Path";
    }
    void missingPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        WindowHarness h;
        QVERIFY(h.started);
        QVERIFY(h.open());
        MessageBoxCloser closer;
        startUpgrade(h, path);
        QCOMPARE(closer.title, QStringLiteral("error"));
        QCOMPARE(closer.text, text);
        QVERIFY(h.lines().isEmpty());
        QCOMPARE(h.sim.simulator().framesReceived(), 0);
    }

    void refusedRequestStalls()
    {
        WindowHarness h;
        QVERIFY(h.started);
        h.sim.device(1).refuseRequests = 1;
        QVERIFY(h.open());
        LogCapture log;
        startUpgrade(h, writeFile("motor.bin", patternImage(700, 5)));
        const QString refused = "Request of upgrade is fialed ! Ack recode shows false.";
        QVERIFY(h.waitForLine(refused));
        QVERIFY(log.contains(3, "Upgrade", refused));
        QTest::qWait(300);
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_DATA), 0);
        QVERIFY(h.window->isUpgrading());

        // Upgrade again: the device accepts this time.
        h.click(h.ui().Update_PushButton);
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(1).storedImage(), patternImage(700, 5));
    }

    void refusedChunkIsResent()
    {
        WindowHarness h;
        QVERIFY(h.started);
        h.sim.device(1).refuseChunks[5] = 3;
        QVERIFY(h.open());
        const QByteArray bytes = patternImage(2000, 11);
        startUpgrade(h, writeFile("motor.bin", bytes));
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.lines().count("Ack of data sending show fialed !"), 3);
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_DATA), 8 + 3);
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
    }

    void refusedEndFails()
    {
        WindowHarness h;
        QVERIFY(h.started);
        h.sim.device(1).refuseEnds = 1;
        QVERIFY(h.open());
        LogCapture log;
        startUpgrade(h, writeFile("motor.bin", patternImage(900, 12)));
        QVERIFY(h.waitForLine("Updatemotor Failed!"));
        QCOMPARE(h.lastColour().name(), QStringLiteral("#ff0000"));
        QVERIFY(log.contains(3, "Upgrade", "UpdateMotor Completed, End Failed"));
        QVERIFY(!h.window->isUpgrading());
        QCOMPARE(h.window->sender().chunkIndex, 0u);
        QCOMPARE(h.sim.device(1).storedCount(), 0);
    }

    // Pressing Upgrade during a transfer starts over at chunk 0 with a new request.
    void upgradeAgainMidTransfer()
    {
        WindowHarness h;
        QVERIFY(h.started);
        h.sim.simulator().setBaud(115200); // slow enough to press in the middle
        QVERIFY(h.open());
        const QByteArray bytes = patternImage(16 * 1024, 21);
        startUpgrade(h, writeFile("motor.bin", bytes));
        QVERIFY(SimFixture::waitUntil([&] { return h.sim.device(1).nextChunk() >= 3; }));
        h.click(h.ui().Update_PushButton);
        QCOMPARE(h.window->sender().chunkIndex, 0u);
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_REQUEST), 2);
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
        QCOMPARE(h.sim.device(1).storedCount(), 1);
    }

    // What is sent is what was chosen at the start, even when the file changes meanwhile.
    void fileRewrittenDuringTheTransfer()
    {
        WindowHarness h;
        QVERIFY(h.started);
        h.sim.simulator().setBaud(115200);
        QVERIFY(h.open());
        const QByteArray bytes = patternImage(8 * 1024, 31);
        const QString path = writeFile("motor.bin", bytes);
        startUpgrade(h, path);
        QVERIFY(SimFixture::waitUntil([&] { return h.sim.device(1).nextChunk() >= 2; }));
        QVERIFY(!writeFile("motor.bin", patternImage(9 * 1024, 32)).isEmpty());
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
    }

    // Closing the window mid-transfer ends it at once; nothing of the image is left behind.
    void closingMidTransferCleansUp()
    {
        auto h = std::make_unique<WindowHarness>();
        QVERIFY(h->started);
        h->sim.simulator().setBaud(115200);
        QVERIFY(h->open());
        startUpgrade(*h, writeFile("motor.bin", patternImage(8 * 1024, 41)));
        QVERIFY(SimFixture::waitUntil([&] { return h->sim.device(1).nextChunk() >= 1; }));
        QVERIFY(h->window->hasPrivateImage());
        h.reset();
    }
};

QTEST_MAIN(UpgradeTest)
#include "UpgradeTest.moc"
