/*
 * Drives the real window through its form against one simulator process and judges each upgrade by
 * what the window printed and what the simulator stored. setUp must come before run: it starts the
 * simulator, sets the environment, builds the window, hooks the message list, then opens the line.
 * m_lines (filled by keepLines) and m_console (filled by the console sink) are cleared before each
 * Upgrade press. upgrade then waits for the end, compares the store file and hands the lines to
 * UpgradeVerdict. run counts, reports and samples memory after each upgrade, and stops on a
 * signal, a simulator that has ended, or repeated hangs.
 */
#include "WindowSoak.h"

#include <cstdio>

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QIODevice>
#include <QTimer>

#include "measure/ProcessMemory.h"
#include "files/OutputFile.h"
#include "link/PortScanner.h"
#include "link/SerialManager.h"
#include "log/ConsoleLog.h"
#include "window/ZodavAzuvidEvudiduvo.h"

#include <unistd.h>

namespace {

// The line's entry may come with the port scan rather than at once.
constexpr int kPortListTimeoutMs = 5000;
// Window lines begin with "[hh:mm:ss] ".
constexpr int kTimeStampLength = 11;

// Each line indented by two spaces, one per row; the problem flag is dropped and an empty list
// gives an empty string.
QString lineText(const QList<MessageLine> &lines)
{
    QStringList texts;
    for (const MessageLine &line : lines)
        texts << QStringLiteral("  ") + line.text;
    return texts.join(QLatin1Char('\n'));
}

// Runs the event loop for a while.
void wait(int milliseconds)
{
    // A local loop keeps timers, the port scan and rowsInserted running while the caller waits.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// The watchdog is given twice the upgrade deadline, 120000 ms; the progress line is used only when
// standard error is a terminal.
WindowSoak::WindowSoak(const SoakOptions &options, const QString &folder)
    : m_options(options), m_folder(folder), m_watchdog(2 * kDeadlineMs),
      m_progress(::isatty(STDERR_FILENO) != 0)
{
}

WindowSoak::~WindowSoak()
{
    // The sink's lambda captures this, so it is removed before any member goes.
    ConsoleLog::setSink({});
    // The window goes before the simulator: it closes its port on a line that still stands.
    m_window.reset();
    m_simulator.stop();
}

QStringList WindowSoak::simulatorArguments() const
{
    // With 3 controllers this gives "--devices 1,2,3"; the fault arguments are appended after the
    // fixed ones.
    QStringList devices;
    for (int id = 1; id <= m_options.controllers; ++id)
        devices << QString::number(id);
    return QStringList{QStringLiteral("--devices"), devices.join(QLatin1Char(',')),
                       QStringLiteral("--store"),   QDir(m_folder).filePath(QStringLiteral("store")),
                       QStringLiteral("--seed"),    QString::number(m_options.seed),
                       QStringLiteral("--link"),    QDir(m_folder).filePath(QStringLiteral("line"))} +
           m_options.faults;
}

QString WindowSoak::simulatorCommand() const
{
    return QStringLiteral("zoviz-sim ") + simulatorArguments().join(QLatin1Char(' '));
}

QString WindowSoak::storePath(uint8_t id) const
{
    // For id 2 this is "<folder>/store/2.bin", the file the simulator keeps for that controller.
    return QDir(m_folder).filePath(QStringLiteral("store/%1.bin").arg(id));
}

bool WindowSoak::setUp(QString *error)
{
    const QDir folder(m_folder);
    if (!folder.mkpath(QStringLiteral("store")) || !folder.mkpath(QStringLiteral("settings"))) {
        *error = QStringLiteral("%1: the soak's folders cannot be made").arg(m_folder);
        return false;
    }
    // No logs folder gives an empty log path.
    const QString log = m_options.logDirectory.isEmpty()
                            ? QString()
                            : QDir(m_options.logDirectory).filePath(QStringLiteral("sim.log"));
    m_simulator.setLogFile(log);
    if (!m_simulator.start(simulatorArguments())) {
        *error = m_simulator.errorString();
        return false;
    }

    // The window finds the line as it finds any port no enumeration lists, and keeps its
    // settings in the soak's folder, not the user's.
    const QString line = folder.filePath(QStringLiteral("line"));
    // Both variables are set before the window is built two lines below.
    qputenv(PortScanner::kExtraPortsVariable, line.toLocal8Bit());
    qputenv("ZOVIZ_CONFIG_DIR", folder.filePath(QStringLiteral("settings")).toLocal8Bit());
    m_window = std::make_unique<ZodavAzuvidEvudiduvo>();
    m_window->show();

    // Rows inserted before this connection are not kept; openLine clears what came while opening
    // anyway.
    connect(m_window->form().Print_TextBrowser->model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { keepLines(first, last); });
    // Console text is kept only with a logs folder, where report writes it out.
    if (!m_options.logDirectory.isEmpty())
        ConsoleLog::setSink(
            [this](int, const std::string &text) { m_console << QString::fromStdString(text); });
    return openLine(error);
}

void WindowSoak::keepLines(int first, int last)
{
    // Each new row is classified only by its colour; any colour other than red or that purple is
    // not a problem.
    const QListWidget *list = m_window->form().Print_TextBrowser;
    for (int row = first; row <= last; ++row) {
        const QListWidgetItem *item = list->item(row);
        const QColor colour = item->foreground().color();
        // Failures show red, warnings purple; news blue, success green.
        const bool problem = colour == QColor(Qt::red) || colour == QColor(0x80, 0x00, 0x80);
        // Drops the time stamp: "[12:00:01] Updatemotor Success!" becomes "Updatemotor Success!".
        m_lines.append(MessageLine{item->text().mid(kTimeStampLength), problem});
    }
}

bool WindowSoak::openLine(QString *error)
{
    Ui::ZodavAzuvidEvudiduvoClass &form = m_window->form();
    const QString line = QDir(m_folder).filePath(QStringLiteral("line"));
    QElapsedTimer clock;
    clock.start();
    // Polls every 50 ms for up to 5000 ms; the exact match is checked once more afterwards, since
    // the loop also ends on timeout.
    while (form.Serial_ComboBox->findText(line) < 0 && !clock.hasExpired(kPortListTimeoutMs))
        wait(50);
    const int entry = form.Serial_ComboBox->findText(line);
    if (entry < 0) {
        *error = QStringLiteral("the simulator's line %1 is not in the window's port list").arg(line);
        return false;
    }
    form.Serial_ComboBox->setCurrentIndex(entry);
    // The button's click is handled before the port is checked; on failure the window's own lines
    // so far explain why.
    form.SerialCtrol_pushButton->click();
    const QIODevice *port = SerialManager::GetInstance()->GetPort();
    if (port == nullptr || !port->isOpen()) {
        *error = QStringLiteral("the window did not open the simulator's line %1: %2")
                     .arg(line, lineText(m_lines).trimmed());
        return false;
    }
    // Lines from opening the port must not count toward the first upgrade.
    m_lines.clear();
    return true;
}

void WindowSoak::say(const QString &text) const
{
    // Below the count of upgrades done, when it stands on the line.
    std::fprintf(stderr, "%ssoak: %s\n", m_progress ? "\n" : "", qPrintable(text));
}

void WindowSoak::run(SoakFigures *figures)
{
    SoakImages images(m_options.seed, m_folder);
    if (!m_options.logDirectory.isEmpty()) {
        m_memoryLog.setFileName(QDir(m_options.logDirectory).filePath(QStringLiteral("memory.txt")));
        if (m_memoryLog.open(QIODevice::WriteOnly | QIODevice::Truncate))
            m_memoryLog.write("upgrade kind bytes window_kib simulator_kib\n");
    }
    // Upgrade 0 is the baseline, before any image is sent.
    figures->sampleMemory(0, ProcessMemory::residentKib(), ProcessMemory::residentKib(m_simulator.pid()));
    int hangsInARow = 0;
    for (int n = 1; n <= m_options.upgrades; ++n) {
        m_watchdog.began(n);
        SoakImages::Image image;
        QString error;
        // A failed image ends the run before the upgrade is counted.
        if (!images.next(&image, &error))
            return say(QStringLiteral("the image of upgrade %1 cannot be written: %2").arg(n).arg(error));
        figures->countImage(image.encrypted);
        const Result result = upgrade(n, image);
        // Checked before counting, so an upgrade cut short by a signal is left out of the figures.
        if (m_signals.caughtSignal() != 0)
            return say(QStringLiteral("%1: the run ends at upgrade %2")
                           .arg(SignalWatcher::signalName(m_signals.caughtSignal()))
                           .arg(n));
        figures->count(result.outcome, result.reason, result.stored);
        report(n, image, result);
        if (!sampleMemory(n, image, figures))
            return say(QStringLiteral("zoviz-sim ended at upgrade %1").arg(n));
        if (m_progress)
            std::fprintf(stderr, "\rsoak: %d/%d upgrades", n, m_options.upgrades);

        // Any non-hang resets the count: hang, hang, fail, hang gives 1, 2, 0, 1, so only three
        // hangs in a row end the run.
        hangsInARow = result.outcome == SoakFigures::Outcome::Hang ? hangsInARow + 1 : 0;
        if (hangsInARow == kHangsInARow)
            return say(QStringLiteral("%1 upgrades in a row hung: the run ends at upgrade %2")
                           .arg(kHangsInARow)
                           .arg(n));
    }
    if (m_progress)
        std::fprintf(stderr, "\n");
}

bool WindowSoak::sampleMemory(int n, const SoakImages::Image &image, SoakFigures *figures)
{
    // A resident size of zero is also taken to mean the simulator has gone.
    const qint64 simulatorKib = ProcessMemory::residentKib(m_simulator.pid());
    if (!m_simulator.isRunning() || simulatorKib == 0)
        return false;
    const qint64 windowKib = ProcessMemory::residentKib();
    figures->sampleMemory(n, windowKib, simulatorKib);
    if (!m_memoryLog.isOpen())
        return true;
    m_memoryLog.write(QStringLiteral("%1 %2 %3 %4 %5\n")
                          .arg(n)
                          .arg(image.encrypted ? QStringLiteral("enc") : QStringLiteral("bin"))
                          .arg(image.bytes.size())
                          .arg(windowKib)
                          .arg(simulatorKib)
                          .toLatin1());
    // Read while the run goes on.
    m_memoryLog.flush();
    return true;
}

WindowSoak::Result WindowSoak::upgrade(int n, const SoakImages::Image &image)
{
    // Round robin over the controllers: with 3, upgrades 1, 4, 7 go to id 1 and upgrade 5 to id 2.
    const auto id = static_cast<uint8_t>((n - 1) % m_options.controllers + 1);
    // A file left by an earlier upgrade of the same id cannot pass for this one.
    QFile::remove(storePath(id));
    Ui::ZodavAzuvidEvudiduvoClass &form = m_window->form();
    form.ReceverID_spinBox->setValue(id);
    form.FilePath_LineEdit->setText(image.path);
    // Cleared before the press, so only this upgrade's lines and console text remain.
    m_lines.clear();
    m_console.clear();
    form.Update_PushButton->click();
    const bool ended = waitForEnd();

    Result result;
    QFile stored(storePath(id));
    // Checked even for a hang; a missing file, or one that differs byte for byte, is false.
    result.stored = stored.open(QIODevice::ReadOnly) && stored.readAll() == image.bytes;
    if (!ended) {
        result.outcome = SoakFigures::Outcome::Hang;
        return result;
    }
    const UpgradeVerdict verdict = UpgradeVerdict::read(m_lines, id, image.path);
    switch (verdict.said) {
    case UpgradeVerdict::Said::Success:
        // A success the store does not bear out is counted as a wrong image, not as completed.
        result.outcome = result.stored ? SoakFigures::Outcome::Completed : SoakFigures::Outcome::WrongImage;
        break;
    case UpgradeVerdict::Said::Failure:
        result.outcome = SoakFigures::Outcome::Failed;
        result.reason = verdict.reason;
        break;
    case UpgradeVerdict::Said::Nothing:
        result.outcome = SoakFigures::Outcome::Unclear;
        break;
    }
    return result;
}

bool WindowSoak::waitForEnd()
{
    // If the click already ended the upgrade, or a signal was caught, the window's flag is read at
    // once, with no waiting.
    if (!m_window->isUpgrading() || m_signals.caughtSignal() != 0)
        return !m_window->isUpgrading();
    // The engine's end comes after the window has shown it (the window's slot was connected
    // first); the upgrade in the window's own flag is what counts.
    QEventLoop loop;
    // The loop ends on the driver's finished, on a termination request, or at the deadline; the
    // result comes only from the window's flag.
    const QMetaObject::Connection ended =
        connect(&m_window->upgradeDriver(), &UpgradeDriver::finished, &loop, &QEventLoop::quit);
    const QMetaObject::Connection stopped =
        connect(&m_signals, &SignalWatcher::terminationRequested, &loop, &QEventLoop::quit);
    QTimer::singleShot(kDeadlineMs, &loop, &QEventLoop::quit);
    loop.exec();
    disconnect(ended);
    disconnect(stopped);
    return !m_window->isUpgrading();
}

void WindowSoak::report(int n, const SoakImages::Image &image, const Result &result)
{
    // The same round-robin id as in upgrade.
    const int id = (n - 1) % m_options.controllers + 1;
    QString problem;
    // Completed says nothing; Failed leaves problem empty, so nothing goes to standard error but
    // its reason still goes to the log file.
    switch (result.outcome) {
    case SoakFigures::Outcome::Completed:
        return;
    case SoakFigures::Outcome::Failed:
        break;
    case SoakFigures::Outcome::Hang:
        problem = QStringLiteral("hung (not ended within %1 s)").arg(kDeadlineMs / 1000);
        break;
    case SoakFigures::Outcome::WrongImage:
        problem = QStringLiteral("reported success but the controller holds another image");
        break;
    case SoakFigures::Outcome::Unclear:
        problem = QStringLiteral("failed without a reason");
        break;
    }
    const QString header = QStringLiteral("upgrade %1 (id %2, %3 bytes, %4)")
                               .arg(n)
                               .arg(id)
                               .arg(image.bytes.size())
                               .arg(image.encrypted ? QStringLiteral(".enc") : QStringLiteral(".bin"));
    if (!problem.isEmpty())
        say(QStringLiteral("%1 %2; the window said:\n%3").arg(header, problem, lineText(m_lines)));
    if (m_options.logDirectory.isEmpty())
        return;
    // For a failure the folded reason is logged; for any other outcome it is the problem text.
    const QString kept = QStringLiteral("%1: %2\nwindow:\n%3\nconsole:\n%4\n")
                             .arg(header, problem.isEmpty() ? result.reason : problem, lineText(m_lines),
                                  m_console.join(QLatin1Char('\n')));
    QString error;
    // One file per upgrade that did not complete, named after its number, e.g. upgrade-12.txt; a
    // write error is only said.
    if (!OutputFile::writeWhole(
            QDir(m_options.logDirectory).filePath(QStringLiteral("upgrade-%1.txt").arg(n)),
            kept.toLocal8Bit(), &error))
        say(error);
}
