#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include "WindowHarness.h"
#include "firmware/AesCipher.h"
#include "firmware/EncFileFormat.h"
#include "support/PatternImage.h"

// The plain image of an encrypted firmware file never has a name on disk, not even while it is
// being decrypted: the window's process is killed in the middle of a decryption and its
// temporary folder is found empty.
//
// The window runs in a child process (this program, started again with kChildVariable naming
// the .enc file), so that it can be killed for real. The parent watches the child's open files
// in /proc and kills it once the private image exists and is only partly written.

namespace {

const char *const kChildVariable = "ZOVIZ_TEST_DECRYPT_CHILD";
const char *const kImageFolderVariable = "ZOVIZ_TEST_IMAGE_TMPDIR";
constexpr int kImageBytes = 96 * 1024 * 1024;

// The child: the window with its port open presses Upgrade on the .enc file; the click does
// not return before the image is decrypted, and the parent kills the process meanwhile.
int runChild(const QString &encPath)
{
    WindowHarness h;
    if (!h.started || !h.open())
        return 2;
    // The harness keeps its own folders in the first temporary folder; the image goes to one
    // that holds nothing else.
    qputenv("TMPDIR", qgetenv(kImageFolderVariable));
    h.ui().FilePath_LineEdit->setText(encPath);
    h.click(h.ui().Update_PushButton);
    return 3; // the parent should have killed us before this
}

struct OpenFile
{
    QString target;
    qint64 size = -1;
};

// The files the process holds open below folder (a deleted or unnamed file shows its folder and
// "(deleted)" in /proc).
QList<OpenFile> openFilesBelow(qint64 pid, const QString &folder)
{
    QList<OpenFile> files;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString link = fdDir + QLatin1Char('/') + fd;
        const QString target = QFile::symLinkTarget(link);
        if (!target.startsWith(folder + QLatin1Char('/')))
            continue;
        struct stat status = {};
        OpenFile file;
        file.target = target;
        if (::stat(QFile::encodeName(link).constData(), &status) == 0)
            file.size = status.st_size;
        files << file;
    }
    return files;
}

} // namespace

class DecryptionKillTest : public QObject
{
    Q_OBJECT

private slots:
    void killedDuringDecryptionLeavesNoPlainImage()
    {
        QTemporaryDir files;
        QTemporaryDir startFolder;
        QTemporaryDir imageFolder;
        QVERIFY(files.isValid() && startFolder.isValid() && imageFolder.isValid());

        AesCipher cipher;
        QByteArray enc;
        QVERIFY(EncFileFormat::build(cipher, patternImage(kImageBytes, 77), 0, 0, 0, 0,
                                     EncFileFormat::kTypeAes128Cbc, &enc));
        const QString encPath = files.filePath("large.enc");
        {
            QFile file(encPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(enc), qint64(enc.size()));
        }
        enc.clear();

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable, encPath);
        environment.insert(kImageFolderVariable, imageFolder.path());
        environment.insert("TMPDIR", startFolder.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted());

        // Kill once the private image exists and holds some, not all, of the plain bytes.
        OpenFile caught;
        QElapsedTimer clock;
        clock.start();
        while (child.state() == QProcess::Running && clock.elapsed() < 120000) {
            for (const OpenFile &file : openFilesBelow(child.processId(), imageFolder.path())) {
                if (file.size > 0 && file.size < kImageBytes)
                    caught = file;
            }
            if (caught.size > 0) {
                ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
                break;
            }
            QThread::usleep(500);
        }
        QVERIFY(child.waitForFinished(10000));
        QVERIFY2(caught.size > 0, "the decryption was not caught in the middle");
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(caught.target.endsWith(QLatin1String("(deleted)")), qPrintable(caught.target));

        const QStringList left =
            QDir(imageFolder.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString encPath = qEnvironmentVariable(kChildVariable);
    if (!encPath.isEmpty())
        return runChild(encPath);
    DecryptionKillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DecryptionKillTest.moc"
