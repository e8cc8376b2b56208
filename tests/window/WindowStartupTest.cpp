#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "support/FakePortEnumerator.h"
#include "support/FileContents.h"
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
        m_image = m_config.filePath("image.bin");
        QVERIFY(writeFile(m_image, "image"));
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
        startProgram(program, config.path(), arguments);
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

    // --help and --version are answered on the console before any window is made: they need no
    // display (none is given here), and the program ends with 0.
    void answersOnTheConsoleWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("help");
        QTest::newRow("--help") << QStringList{"--help"} << true;
        QTest::newRow("-h") << QStringList{"-h"} << true;
        QTest::newRow("-zeq --help") << QStringList{"-zeq", "--help"} << true;
        QTest::newRow("--version") << QStringList{"--version"} << false;
        QTest::newRow("-V") << QStringList{"-V"} << false;
        QTest::newRow("--lang en --version") << QStringList{"--lang", "en", "--version"} << false;
    }
    void answersOnTheConsoleWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, help);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *display : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(display));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ZOVIZ_WINDOW_PATH), arguments);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardError(), QByteArray());
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        if (help) {
            for (const char *named : {"-zeq", "--lang zh|en", "--help", "--version", "ZOVIZ_LANG",
                                      "ZOVIZ_EXTRA_PORTS", "ZOVIZ_CONFIG_DIR"})
                QVERIFY2(out.contains(QLatin1String(named)), named);
        } else {
            QCOMPARE(out, QStringLiteral("zoviz " ZOVIZ_PROJECT_VERSION "\n"));
        }
    }

    // A ZOVIZ_LANG that names no language does not stop the window (started from a menu, nobody
    // would see why): it says so on standard error and the window starts.
    void aBadLanguageVariableIsWarnedOf()
    {
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZOVIZ_LANG", "xx");
        program.setProcessEnvironment(environment);
        startProgram(program, config.path(), {"-zeq"});
        QVERIFY(program.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += program.readAllStandardOutput()).contains("All widgets init ok!"),
                                 20000);
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("zoviz: ZOVIZ_LANG takes zh or en, not \"xx\"")),
                 qPrintable(err));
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

    // A settings file that is not one to read: the window starts with an empty path, says why in
    // one console line, and leaves the file as it found it when the path is not changed.
    void unreadSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: a folder named app.cfg
        QTest::addColumn<QString>("reason");
        QTest::newRow("4 KiB of binary") << randomBytes(4 * 1024) << QStringLiteral("binary");
        QTest::newRow("10 MiB of binary") << randomBytes(10 * 1024 * 1024) << QStringLiteral("larger than");
        // A good settings text, padded past the bound with comments: not read, not even its path.
        QTest::newRow("settings text over 64 KiB")
            << QByteArray("[upgrade]\nlast_firmware_path=" + m_image.toLocal8Bit() + "\n" +
                          QByteArray(100 * 1024, ';'))
            << QStringLiteral("larger than");
        QTest::newRow("a folder") << QByteArray() << QStringLiteral("folder");
    }
    void unreadSettingsFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir config;
        ScopedVariable configDir("ZOVIZ_CONFIG_DIR", config.path().toLocal8Bit());
        const QString path = config.filePath("app.cfg");
        if (content.isEmpty())
            QVERIFY(QDir().mkdir(path));
        else
            QVERIFY(writeFile(path, content));
        {
            LogCapture log;
            ZodavAzuvidEvudiduvo window(nullptr, {}, false, new FakePortEnumerator());
            QCOMPARE(window.form().FilePath_LineEdit->text(), QString());
            QCOMPARE(window.form().FilePath_LineEdit->styleSheet(), QStringLiteral("color:red;"));
            QVERIFY(log.contains(3, "BIN", "bin file not exist."));
            const QStringList said = log.messages().filter(path);
            QCOMPARE(said.size(), 1);
            QVERIFY2(said[0].contains(reason), qPrintable(said[0]));
        }
        if (content.isEmpty()) {
            QVERIFY(QFileInfo(path).isDir());
            QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
        } else {
            QVERIFY(readFile(path) == content);
        }
        QCOMPARE(QDir(config.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"app.cfg"});
    }

    // A changed path replaces a file of binary junk with a settings file that holds the path alone.
    void unreadSettingsFileIsReplacedWhenThePathChanges()
    {
        QTemporaryDir config;
        ScopedVariable configDir("ZOVIZ_CONFIG_DIR", config.path().toLocal8Bit());
        const QString path = config.filePath("app.cfg");
        QVERIFY(writeFile(path, randomBytes(4 * 1024)));
        {
            ZodavAzuvidEvudiduvo window(nullptr, {}, false, new FakePortEnumerator());
            window.form().FilePath_LineEdit->setText(m_image);
        }
        QSettings stored(path, QSettings::IniFormat);
        QCOMPARE(stored.status(), QSettings::NoError);
        QCOMPARE(stored.allKeys(), QStringList{"upgrade/last_firmware_path"});
        QCOMPARE(stored.value("upgrade/last_firmware_path").toString(), m_image);
    }

    // A good file whose path is not changed is not written again: it keeps its own text.
    void unchangedPathIsNotWritten()
    {
        QTemporaryDir config;
        ScopedVariable configDir("ZOVIZ_CONFIG_DIR", config.path().toLocal8Bit());
        const QString path = config.filePath("app.cfg");
        const QByteArray content =
            "; kept by hand\n[upgrade]\nlast_firmware_path = " + m_image.toLocal8Bit() + "\n";
        QVERIFY(writeFile(path, content));
        {
            ZodavAzuvidEvudiduvo window(nullptr, {}, false, new FakePortEnumerator());
            QCOMPARE(window.form().FilePath_LineEdit->text(), m_image);
        }
        QCOMPARE(readFile(path), content);
    }

    // A remembered path that names no regular file is shown red and logged as missing.
    void rememberedPathThatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("fifo") << QStringLiteral("fifo");
        QTest::newRow("device") << QStringLiteral("/dev/null");
    }
    void rememberedPathThatIsNoFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir config;
        ScopedVariable configDir("ZOVIZ_CONFIG_DIR", config.path().toLocal8Bit());
        QString firmware = kind;
        if (kind == "folder") {
            firmware = config.filePath("motor.bin");
            QVERIFY(QDir().mkdir(firmware));
        } else if (kind == "fifo") {
            firmware = config.filePath("motor.bin");
            QCOMPARE(::mkfifo(QFile::encodeName(firmware).constData(), 0600), 0);
        }
        QSettings(config.filePath("app.cfg"), QSettings::IniFormat)
            .setValue("upgrade/last_firmware_path", firmware);

        LogCapture log;
        ZodavAzuvidEvudiduvo window(nullptr, {}, false, new FakePortEnumerator());
        QCOMPARE(window.form().FilePath_LineEdit->text(), firmware);
        QCOMPARE(window.form().FilePath_LineEdit->styleSheet(), QStringLiteral("color:red;"));
        QVERIFY(log.contains(3, "BIN", "bin file not exist."));
        QVERIFY(!log.contains(1, "BIN", "bin file exist."));
    }

    // A FIFO under the settings file's name: the real program starts without waiting for a
    // writer, says why it did not read the file, and leaves the FIFO in place. The test waits a
    // bounded time and ends the program itself, so a program that blocks fails the test.
    void settingsFifoDoesNotBlockStartUp()
    {
        QTemporaryDir config;
        const QString path = config.filePath("app.cfg");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QProcess program;
        startProgram(program, config.path(), {"-zeq"});
        QVERIFY(program.waitForStarted());
        QByteArray output;
        const bool started = QTest::qWaitFor(
            [&] { return (output += program.readAllStandardOutput()).contains("All widgets init ok!"); },
            20000);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QVERIFY2(started, output.constData());
        QVERIFY2(output.contains(path.toLocal8Bit() + " is a FIFO"), output.constData());
        struct stat info;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    }

private:
    // The real program, offscreen, with its settings file in configDir and no extra ports.
    static void startProgram(QProcess &program, const QString &configDir, const QStringList &arguments)
    {
        QProcessEnvironment environment = program.processEnvironment().isEmpty()
                                              ? QProcessEnvironment::systemEnvironment()
                                              : program.processEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("ZOVIZ_CONFIG_DIR", configDir);
        environment.remove("ZOVIZ_EXTRA_PORTS");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ZOVIZ_WINDOW_PATH), arguments);
    }
    static QByteArray randomBytes(int size)
    {
        QRandomGenerator random(size);
        QByteArray bytes(size, '\0');
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        return bytes;
    }

    QTemporaryDir m_config;
    QString m_image; // a firmware image in m_config
};

QTEST_MAIN(WindowStartupTest)
#include "WindowStartupTest.moc"
