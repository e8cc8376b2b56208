#include <QAction>
#include <QFileDialog>

#include <sys/stat.h>

#include "WindowHarness.h"
#include "protocol/CommandCode.h"
#include "settings/ParameterFile.h"

// Parameter files from the tools menu end to end: the real window offscreen, its file dialogs,
// a real pseudo-terminal and simulated controllers that keep their parameter records.
class ParameterFilesTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_files;

    // Answers the next file dialog with path (or cancels it for an empty path), keeping its caption.
    static void answerNextDialog(const QString &path, QString *caption)
    {
        QTimer::singleShot(0, [path, caption] {
            QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr);
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            *caption = dialog->windowTitle();
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept();
        });
    }
    static void trigger(WindowHarness &h, const char *action, const QString &path, QString *caption)
    {
        answerNextDialog(path, caption);
        h.window->findChild<QAction *>(action)->trigger();
    }
    // What the parameter widgets show, as the record 参数设置 would write.
    static ParameterRecord shown(WindowHarness &h)
    {
        ParameterRecord record;
        record.dtCode = ZodavAzuvidEvudiduvo::motorCodeFromLabel(h.ui().Motorcode_comboBox->currentText());
        record.id = static_cast<uint8_t>(h.ui().MotorID_spinBox->value());
        record.ecurrentLimit = static_cast<uint16_t>(h.ui().Ecurrentlimit_spinBox->value());
        record.valtageLimit = static_cast<uint16_t>(h.ui().Valtagelimit_spinBox->value());
        record.rollspeedLimit = static_cast<uint16_t>(h.ui().Speedlimit_spinBox->value());
        record.rollDirection = static_cast<uint8_t>(h.ui().Rolldirection_comboBox->currentIndex());
        record.rollProtection = h.ui().Protection_checkBox->isChecked() ? 1 : 0;
        return record;
    }
    static ParameterRecord record(uint8_t code, uint8_t id, uint16_t current, uint16_t voltage,
                                  uint16_t speed, uint8_t direction, uint8_t protection)
    {
        ParameterRecord r;
        r.dtCode = code;
        r.id = id;
        r.ecurrentLimit = current;
        r.valtageLimit = voltage;
        r.rollspeedLimit = speed;
        r.rollDirection = direction;
        r.rollProtection = protection;
        return r;
    }

private slots:
    // Saved from controller 1, a file of other values loaded, written with 参数设置: controller 2
    // holds the file's record, and the saved file holds controller 1's.
    void saveLoadAndSet()
    {
        WindowHarness h({1, 2});
        QVERIFY(h.started);
        h.sim.device(1).parameters = record(1, 12, 4660, 22136, 300, 1, 0);
        QVERIFY(h.open());

        const QString saved = m_files.filePath("controller-1.json");
        QString caption;
        trigger(h, "actionSaveParameters", saved, &caption);
        QCOMPARE(caption, QStringLiteral("保存参数"));
        QVERIFY(h.waitForLine(QStringLiteral("电调 0x01 的参数已保存到 %1").arg(saved)));
        // The record also shows as the parameter query shows it.
        QVERIFY(h.lines().contains(
            "parameter_check  dt_code:0x00000001 ID:0x0000000C ecurrentlimit:0x00001234 "
            "valtagelimit:0x00005678 "
            "rollspeedlimit:0x0000012C rolldirection:0x00000001 rollprotection:0x00000000"));
        ParameterChanges fromFile;
        QString problem;
        QVERIFY2(ParameterFile::read(saved, &fromFile, &problem), qPrintable(problem));
        QVERIFY(fromFile.isComplete());
        ParameterRecord savedRecord;
        fromFile.applyTo(savedRecord);
        QCOMPARE(savedRecord, h.sim.device(1).parameters);

        const ParameterRecord other = record(2, 5, 100, 200, 32767, 0, 1);
        const QString otherPath = m_files.filePath("other.json");
        QVERIFY(ParameterFile::write(otherPath, 7, other, &problem));
        trigger(h, "actionLoadParameters", otherPath, &caption);
        QCOMPARE(caption, QStringLiteral("载入参数"));
        QCOMPARE(shown(h), other);
        QCOMPARE(h.sim.device(2).frameCount(PARAMETER_SET), 0); // loading writes nothing

        h.ui().ReceverID_spinBox->setValue(2);
        h.click(h.ui().ParameterSet_PushButton);
        QVERIFY(SimFixture::waitUntil([&] { return h.sim.device(2).parameters == other; }));
        QCOMPARE(h.sim.device(1).parameters, savedRecord);
    }

    // A file that breaks a rule is refused with its reason, and no widget changes; so is one
    // that is not a regular file.
    void aBrokenFileChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");
        QTest::newRow("motor ID above 16") << QByteArray(R"({"current-limit": 9, "motor-id": 40})")
                                           << "motor-id: expected a whole number from 0 to 16, not 40";
        QTest::newRow("unknown field") << QByteArray(R"({"speed-limit": 9, "speed": 5})")
                                       << "speed: not a field of the parameter record";
        QTest::newRow("not JSON") << QByteArray("speed-limit=9") << "not JSON";
        // Reading a FIFO would wait for a writer for ever.
        QTest::newRow("a FIFO") << QByteArray() << "not a file (a pipe)";
    }
    void aBrokenFileChangesNothing()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        WindowHarness h;
        QVERIFY(h.started);
        h.ui().Speedlimit_spinBox->setValue(77);
        h.ui().MotorID_spinBox->setValue(3);
        const ParameterRecord before = shown(h);

        QString path = m_files.filePath("broken.json");
        if (contents.isEmpty()) {
            path = m_files.filePath("fifo.json");
            QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        QString caption;
        trigger(h, "actionLoadParameters", path, &caption);
        QCOMPARE(shown(h), before);
        QVERIFY2(h.lastLine().startsWith(QStringLiteral("载入参数失败：%1: %2").arg(path, reason)),
                 qPrintable(h.lastLine()));
        QCOMPARE(h.lastColour().name(), QStringLiteral("#ff0000"));
    }

    // Without an answer nothing is written.
    void aSilentControllerSavesNothing()
    {
        WindowHarness h;
        QVERIFY(h.started);
        h.sim.device(1).silent = true;
        h.window->parameterQuery().setDeadline(100);
        QVERIFY(h.open());
        QString caption;
        trigger(h, "actionSaveParameters", m_files.filePath("new.json"), &caption);
        const int resends = ZodavAzuvidEvudiduvo::kParameterResends;
        QVERIFY(h.waitForLine(
            QStringLiteral("保存参数失败：电调 0x01 无应答（问了 %1 次，每次等 100 ms），未写入文件。")
                .arg(resends + 1)));
        QCOMPARE(h.sim.device(1).frameCount(PARAMETER_CHECK), resends + 1);
        QVERIFY(!QFile::exists(m_files.filePath("new.json")));

        // Cancelling the dialog sends nothing.
        trigger(h, "actionSaveParameters", QString(), &caption);
        QTest::qWait(200);
        QCOMPARE(h.sim.device(1).frameCount(PARAMETER_CHECK), resends + 1);
    }
};

QTEST_MAIN(ParameterFilesTest)
#include "ParameterFilesTest.moc"
