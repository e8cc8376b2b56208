#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "support/FakePortEnumerator.h"
#include "support/LogCapture.h"
#include "support/ScopedVariable.h"
#include "window/ZodavAzuvidEvudiduvo.h"

// The start of a run: the console's first lines, the switch, and the settings file.
class WindowStartupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("ZOVIZ_CONFIG_DIR", m_config.path().toLocal8Bit());
    }

    // Runs first, so its lines are the first of the process.
    void firstLinesOfARun()
    {
        LogCapture log;
        {
            ZodavAzuvidEvudiduvo window(nullptr, {}, true, new FakePortEnumerator());
        }
        QVERIFY(log.lines().size() >= 2);
        QCOMPARE(log.lines()[0].text, QStringLiteral("[BIN      @    0] bin file not exist."));
        QCOMPARE(log.lines()[0].level, 3);
        QCOMPARE(log.lines()[1].text, QStringLiteral("[INIT     @    1] All widgets init ok!"));
        QCOMPARE(log.lines()[1].level, 1);
    }

    void consoleSwitch_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("debug");
        QTest::newRow("switch") << QStringList{"zoviz", "-zeq"} << true;
        QTest::newRow("none") << QStringList{"zoviz"} << false;
        QTest::newRow("upper case") << QStringList{"zoviz", "-ZEQ"} << false;
        QTest::newRow("switch and more") << QStringList{"zoviz", "-zeq", "x"} << false;
        QTest::newRow("other first") << QStringList{"zoviz", "x", "-zeq"} << false;
        QTest::newRow("prefix") << QStringList{"zoviz", "-zeqq"} << false;
    }
    void consoleSwitch()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, debug);
        QCOMPARE(ZodavAzuvidEvudiduvo::debugModeFromArguments(arguments), debug);
    }

    // The real program: with the switch its first two console lines reach standard output
    // (not a terminal here, so without colour); without it nothing is printed.
    void realProgramConsole_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("-zeq") << QStringList{"-zeq"}
                              << QByteArray("[BIN      @    0] bin file not exist.\n"
                                            "[INIT     @    1] All widgets init ok!\n");
        QTest::newRow("none") << QStringList{} << QByteArray();
        QTest::newRow("-ZEQ") << QStringList{"-ZEQ"} << QByteArray();
        QTest::newRow("-zeq x") << QStringList{"-zeq", "x"} << QByteArray();
    }
    void realProgramConsole()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, expected);
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("ZOVIZ_CONFIG_DIR", config.path());
        environment.remove("ZOVIZ_EXTRA_PORTS");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ZOVIZ_WINDOW_PATH), arguments);
        QVERIFY(program.waitForStarted());
        QByteArray output;
        if (!expected.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT((output += program.readAllStandardOutput()).size() >= expected.size(),
                                     20000);
        } else {
            // Give it time to build the window and print whatever it would.
            QTest::qWait(1500);
            output = program.readAllStandardOutput();
        }
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(output, expected);
    }

    void settingsFile()
    {
        QTemporaryDir config;
        qputenv("ZOVIZ_CONFIG_DIR", config.path().toLocal8Bit());
        const QString settingsPath = config.filePath("app.cfg");
        QTemporaryDir firmware;
        const QString image = firmware.filePath("motor.bin");
        {
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("image");
        }

        // First start without the file: empty and red; the file then holds the empty path.
        {
            LogCapture log;
            ZodavAzuvidEvudiduvo window(nullptr, {}, false, new FakePortEnumerator());
            QCOMPARE(window.settingsPath(), settingsPath);
            QCOMPARE(window.form().FilePath_LineEdit->text(), QString());
            QCOMPARE(window.form().FilePath_LineEdit->styleSheet(), QStringLiteral("color:red;"));
            QVERIFY(log.contains(3, "BIN", "bin file not exist."));
        }
        QVERIFY(QFile::exists(settingsPath));
        {
            QSettings stored(settingsPath, QSettings::IniFormat);
            QVERIFY(stored.contains("upgrade/last_firmware_path"));
            QCOMPARE(stored.value("upgrade/last_firmware_path").toString(), QString());
        }

        // A stored path that exists: green; the text of the field is written back at exit.
        QSettings(settingsPath, QSettings::IniFormat).setValue("upgrade/last_firmware_path", image);
        {
            LogCapture log;
            ZodavAzuvidEvudiduvo window(nullptr, {}, false, new FakePortEnumerator());
            QCOMPARE(window.form().FilePath_LineEdit->text(), image);
            QCOMPARE(window.form().FilePath_LineEdit->styleSheet(), QStringLiteral("color:green;"));
            QVERIFY(log.contains(1, "BIN", "bin file exist."));
            window.form().FilePath_LineEdit->setText(firmware.filePath("gone.bin"));
        }
        QCOMPARE(QSettings(settingsPath, QSettings::IniFormat).value("upgrade/last_firmware_path").toString(),
                 firmware.filePath("gone.bin"));

        // A stored path that does not exist: red.
        {
            ZodavAzuvidEvudiduvo window(nullptr, {}, false, new FakePortEnumerator());
            QCOMPARE(window.form().FilePath_LineEdit->styleSheet(), QStringLiteral("color:red;"));
        }
        QFile text(settingsPath);
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QByteArray content = text.readAll();
        QVERIFY2(content.contains("[upgrade]"), content.constData());
        QVERIFY2(content.contains("last_firmware_path="), content.constData());
        qputenv("ZOVIZ_CONFIG_DIR", m_config.path().toLocal8Bit());
    }

    // The settings folder is made on the first exit when it does not exist yet, as the user's
    // ~/.config/ZovizOdazododezor before an installed copy's first run.
    void settingsFolderIsMade()
    {
        QTemporaryDir home;
        const QString folder = home.filePath("config/ZovizOdazododezor");
        ScopedVariable configDir("ZOVIZ_CONFIG_DIR", folder.toLocal8Bit());
        {
            ZodavAzuvidEvudiduvo window(nullptr, {}, false, new FakePortEnumerator());
            QCOMPARE(window.settingsPath(), QDir(folder).filePath("app.cfg"));
            window.form().FilePath_LineEdit->setText("/srv/firmware/motor.bin");
        }
        QCOMPARE(QSettings(QDir(folder).filePath("app.cfg"), QSettings::IniFormat)
                     .value("upgrade/last_firmware_path")
                     .toString(),
                 QStringLiteral("/srv/firmware/motor.bin"));
    }

private:
    QTemporaryDir m_config;
};

QTEST_MAIN(WindowStartupTest)
#include "WindowStartupTest.moc"
