#include <QMessageBox>

#include "WindowHarness.h"
#include "support/OtherKeyCipher.h"
#include "firmware/AesCipher.h"
#include "firmware/CryptographicFileMgr.h"
#include "firmware/EncFileFormat.h"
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
        // The bar runs over the chunks the transfer takes: full when the last one is accepted.
        QTest::newRow("0 bytes") << 0 << 1 << QList<int>{0, 1};
        QTest::newRow("300 bytes") << 300 << 2 << QList<int>{0, 1, 2};
        QTest::newRow("512 bytes") << 512 << 2 << QList<int>{0, 1, 2};
        QTest::newRow("513 bytes") << 513 << 3 << QList<int>{0, 1, 2, 3};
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
        QCOMPARE(h.lines().first(),
                 QStringLiteral("Device[id: 0x01] start update ,file size is %1 bytes").arg(size));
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
        QCOMPARE(h.ui().progressBar->value(), maximum);
        QCOMPARE(
            h.lines(),
            (QStringList{QStringLiteral("Device[id: 0x01] start update ,file size is %1 bytes").arg(size),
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

    // An encrypted file that cannot give the exact image sends nothing; the window says why. A
    // file made with another key, or one whose header digest is wrong, passes the file's own
    // checks: only the digest of the decrypted image tells.
    void encryptedFilesThatCannotGiveTheImageSendNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("payload byte changed") << "damaged"
                                              << "the encrypted firmware file could not be decrypted";
        QTest::newRow("another key") << "other key"
                                     << "the decrypted image does not match the image MD5";
        QTest::newRow("wrong image MD5") << "wrong digest"
                                         << "the decrypted image does not match the image MD5";
    }
    void encryptedFilesThatCannotGiveTheImageSendNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        WindowHarness h;
        QVERIFY(h.started);
        QVERIFY(h.open());
        const QByteArray image = patternImage(600, 3);
        QByteArray file;
        if (kind == "other key") {
            OtherKeyCipher otherKey;
            QVERIFY(EncFileFormat::build(otherKey, image, 0, 0, 0, 0, EncFileFormat::kTypeAes128Cbc, &file));
        } else {
            AesCipher cipher;
            QVERIFY(EncFileFormat::build(cipher, image, 0, 0, 0, 0, EncFileFormat::kTypeAes128Cbc, &file));
            if (kind == "damaged") {
                file[100] = static_cast<char>(file[100] ^ 0x01);
            } else {
                file[EncFileFormat::kImageMd5Offset] =
                    static_cast<char>(file[EncFileFormat::kImageMd5Offset] ^ 0x01);
                QVERIFY(EncFileFormat::seal(&file));
            }
        }
        const QString path = writeFile("motor.enc", file);

        startUpgrade(h, path);
        QCOMPARE(h.lines().size(), 1);
        QVERIFY2(h.lastLine().startsWith("Upgrade not started, " + reason), qPrintable(h.lastLine()));
        QVERIFY(h.lastLine().endsWith(": " + path));
        QCOMPARE(h.lastColour().name(), QStringLiteral("#ff0000"));
        QTest::qWait(200);
        QCOMPARE(h.sim.simulator().framesReceived(), 0);
        QVERIFY(!h.window->isUpgrading());
        QVERIFY(!h.window->hasPrivateImage());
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
        QTest::newRow("empty") << ""
                               << "No File Path";
        QTest::newRow("missing") << "/nonexistent/motor.bin"
                                 << "Invalid File Path";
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

    // A refused request ends the upgrade with its own text; Upgrade starts a new one.
    void refusedRequestEndsTheUpgrade()
    {
        WindowHarness h;
        QVERIFY(h.started);
        h.sim.device(1).refuseRequests = 1;
        QVERIFY(h.open());
        LogCapture log;
        startUpgrade(h, writeFile("motor.bin", patternImage(700, 5)));
        const QString refused = "Request of upgrade is fialed ! Ack recode shows false.";
        QVERIFY(h.waitForLine(refused));
        QCOMPARE(h.lastColour().name(), QStringLiteral("#ff0000"));
        QVERIFY(log.contains(3, "Upgrade", refused));
        QVERIFY(!h.window->isUpgrading());
        QTest::qWait(300);
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_REQUEST), 1);
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_DATA), 0);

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

    // A chunk refused more often than the resends allow ends the upgrade: a Failure line names
    // the device and the chunk, the bar stays where it was, and nothing more is sent.
    void chunkRefusedTooOftenFails()
    {
        WindowHarness h;
        QVERIFY(h.started);
        h.sim.device(1).refuseChunks[5] = 100;
        QVERIFY(h.open());
        const int resends = h.window->upgradeDriver().maxResends();
        startUpgrade(h, writeFile("motor.bin", patternImage(2000, 11)));
        const QString failed =
            QStringLiteral("Device[id: 0x01] upgrade failed: chunk 5 refused %1 times").arg(resends + 1);
        QVERIFY(h.waitForLine(failed));
        QCOMPARE(h.lastColour().name(), QStringLiteral("#ff0000"));
        QCOMPARE(h.lines().count("Ack of data sending show fialed !"), resends + 1);
        QCOMPARE(h.ui().progressBar->value(), 5);
        QVERIFY(!h.window->isUpgrading());
        QTest::qWait(200);
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_DATA), 5 + resends + 1);
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_END), 0);
    }

    // A silent controller no longer leaves the window waiting: after the deadline and the
    // resends a Failure line says so, and a second Upgrade against a controller that answers
    // delivers the exact image.
    void silentControllerFailsThenUpgradeAgainSucceeds()
    {
        WindowHarness h;
        QVERIFY(h.started);
        h.sim.device(1).silent = true;
        QVERIFY(h.open());
        UpgradeDriver &engine = h.window->upgradeDriver();
        engine.setReplyTimeout(100);
        LogCapture log;
        const QByteArray bytes = patternImage(3000, 13);
        startUpgrade(h, writeFile("motor.bin", bytes));
        QVERIFY(h.window->isUpgrading());
        const QString reason =
            QStringLiteral("no answer to the upgrade request after %1 resends").arg(engine.maxResends());
        QVERIFY(h.waitForLine("Device[id: 0x01] upgrade failed: " + reason));
        QCOMPARE(h.lastColour().name(), QStringLiteral("#ff0000"));
        QVERIFY(!h.window->isUpgrading());
        QVERIFY(!h.window->hasPrivateImage());
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_REQUEST), engine.maxResends() + 1);
        QVERIFY(log.contains(3, "Upgrade", "Upgrade of device 0x01 failed: " + reason));

        h.sim.device(1).silent = false;
        h.click(h.ui().Update_PushButton);
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
        QCOMPARE(h.ui().progressBar->value(), h.ui().progressBar->maximum());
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

    // The receiver ID chosen during a transfer is for what comes next: the rest of the image
    // still goes to the device the upgrade started with.
    void receiverIdChangedDuringTheTransfer()
    {
        WindowHarness h({1, 2});
        QVERIFY(h.started);
        h.sim.simulator().setBaud(115200);
        QVERIFY(h.open());
        const QByteArray bytes = patternImage(8 * 1024, 61);
        startUpgrade(h, writeFile("motor.bin", bytes));
        QVERIFY(SimFixture::waitUntil([&] { return h.sim.device(1).nextChunk() >= 2; }));
        h.ui().ReceverID_spinBox->setValue(2);
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
        QCOMPARE(h.sim.device(2).frameCount(UPGRADE_DATA), 0);
        QCOMPARE(h.window->sender().receiverId, uint8_t(2));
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
        LogCapture log;
        h.click(h.ui().Update_PushButton);
        QCOMPARE(h.window->sender().chunkIndex, 0u);
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        // The answer to the chunk in flight when the button was pressed arrives after the new
        // request: expected, and only a notice.
        QVERIFY(log.contains(4, "Upgrade", "Acknowledgement of upgrade data ignored: not awaited now."));
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_REQUEST), 2);
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
        QCOMPARE(h.sim.device(1).storedCount(), 1);
    }

    // Closing the port with its button ends a running upgrade with a line that says so; nothing
    // is sent any more, and the button opens the port again for a new start.
    void closingThePortStopsTheUpgrade()
    {
        WindowHarness h;
        QVERIFY(h.started);
        h.sim.simulator().setBaud(115200);
        QVERIFY(h.open());
        const QByteArray bytes = patternImage(8 * 1024, 51);
        startUpgrade(h, writeFile("motor.bin", bytes));
        QVERIFY(SimFixture::waitUntil([&] { return h.sim.device(1).nextChunk() >= 2; }));
        h.click(h.ui().SerialCtrol_pushButton);
        QCOMPARE(h.lastLine(), QStringLiteral("Device[id: 0x01] upgrade failed: the port was closed"));
        QVERIFY(!h.window->isUpgrading());
        QVERIFY(!h.window->hasPrivateImage());
        const int frames = h.sim.simulator().framesReceived();
        QTest::qWait(300);
        QVERIFY(h.sim.simulator().framesReceived() <= frames + 1); // one may have been on its way

        QVERIFY(h.open());
        h.click(h.ui().Update_PushButton);
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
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
