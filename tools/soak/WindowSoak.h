#pragma once

#include <cstdint>
#include <memory>

#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "EventLoopWatchdog.h"
#include "SoakFigures.h"
#include "SoakImages.h"
#include "SoakOptions.h"
#include "sim/SimProcess.h"
#include "UpgradeVerdict.h"
#include "process/SignalWatcher.h"

class ZodavAzuvidEvudiduvo;

// The soak through the window: the real window, built as the program builds it, against one
// zoviz-sim, and upgrade after upgrade driven through its form as an operator does it: the
// simulator's line chosen in the port list and opened once, then for each upgrade the
// controller's ID set, the firmware path set and Upgrade pressed. What the window then says in
// its message list is its outcome; the image the controller holds (the simulator's --store
// file) tells whether a success was one.
class WindowSoak : public QObject
{
public:
    // An upgrade not ended within this time is a hang.
    static constexpr int kDeadlineMs = 60000;
    // After this many hangs in a row the window is not coming back: the run ends.
    static constexpr int kHangsInARow = 3;

    // folder: an empty folder of the soak's own (images, the store, the settings, the line).
    WindowSoak(const SoakOptions &options, const QString &folder);
    ~WindowSoak() override;

    // Starts the simulator and opens its line from the window's form; false with the reason.
    bool setUp(QString *error);
    // Runs the upgrades one after another, counting each; ends early only when the window or the
    // simulator cannot go on, or on SIGINT or SIGTERM (the upgrade it stopped is not counted),
    // and says why on standard error.
    void run(SoakFigures *figures);

    // The simulator's command line.
    QString simulatorCommand() const;

private:
    struct Result
    {
        SoakFigures::Outcome outcome = SoakFigures::Outcome::Unclear;
        QString reason;
        bool stored = false;
    };

    QStringList simulatorArguments() const;
    bool openLine(QString *error);
    // Keeps the message list's new rows first to last as lines of the upgrade under way.
    void keepLines(int first, int last);
    Result upgrade(int n, const SoakImages::Image &image);
    // Samples both processes' memory after upgrade n (logged with a logs folder); false when the
    // simulator has ended.
    bool sampleMemory(int n, const SoakImages::Image &image, SoakFigures *figures);
    // One line on standard error.
    void say(const QString &text) const;
    // Waits until the upgrade just started has ended, at most kDeadlineMs; false: it has not.
    bool waitForEnd();
    // Says on standard error (and in the logs folder) what did not go as it should.
    void report(int n, const SoakImages::Image &image, const Result &result);
    QString storePath(uint8_t id) const;

    SoakOptions m_options;
    QString m_folder;
    SimProcess m_simulator;
    std::unique_ptr<ZodavAzuvidEvudiduvo> m_window;
    EventLoopWatchdog m_watchdog;
    // A second signal ends the program at once.
    SignalWatcher m_signals{SignalWatcher::SecondSignal::EndsProgram};
    // What the window printed and logged since Upgrade was last pressed.
    QList<MessageLine> m_lines;
    QStringList m_console;
    // With a logs folder, the memory after every upgrade: the upgrade, its kind of file and
    // image size, the window's and the simulator's resident memory in KiB.
    QFile m_memoryLog;
    // Standard error is a terminal: the count of upgrades done is kept on one line there.
    bool m_progress = false;
};
