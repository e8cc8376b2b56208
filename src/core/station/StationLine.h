#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "firmware/UpgradeDriver.h"
#include "link/PortReturnWatch.h"
#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"
#include "operations/VersionSurvey.h"
#include "station/FlashRecord.h"

class StationImages;

// What every line of a flashing station shares, whichever way it chooses its controllers: its
// own port, receive channel, upgrade engine and version survey, all on the caller's event loop
// beside the other lines, and the records of what it did.
//
// It opens the port (a network line is given the few seconds it takes to connect, beside the
// other lines), runs one controller's upgrade at a time into its record, asks a flashed
// controller for its version and holds it against the expected one. A port lost on the way is
// waited for (up to portWaitMs): an upgrade it cut starts over from chunk 0 when it comes back,
// and the line is told to go on with what the loss stopped (resumeAfterPort()). Nothing here
// waits without a deadline.
class StationLine : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        int replyTimeoutMs = UpgradeDriver::kDefaultReplyTimeoutMs;
        int maxResends = UpgradeDriver::kDefaultMaxResends;
        // How long the versions are awaited, before the first upgrade and after each.
        int versionWaitMs = 1000;
        // How long a lost port is waited for; 0: it is not.
        int portWaitMs = UpgradeDriver::kDefaultPortReturnTimeoutMs;
        // The application version every controller must report after its upgrade.
        std::optional<uint32_t> expectedApp;
        // Controllers that report expectedApp before their turn are not flashed.
        bool skipCurrent = false;
        // Who claims the line's port (SerialManager::setHolder): the station window names itself
        // here. Unset: the process's default holder (the command line names its subcommand).
        std::optional<PortClaim::Role> holderRole;
        QString holderProgram; // empty: the application's name
    };
    // While a controller that has just taken its image does not answer, it is asked this often.
    static constexpr int kVersionRepeatMs = 250;

    StationLine(const QString &port, const StationImages &images, const Settings &settings,
                QObject *parent = nullptr);
    ~StationLine() override;

    virtual void start() = 0;
    // Ends what runs with reason and begins nothing more; the port closes and finished() follows.
    // Before start(), the port is never opened.
    virtual void stop(const QString &reason) = 0;
    bool isStopped() const { return !m_stopReason.isEmpty(); }
    bool isFinished() const { return m_finished; }
    QString port() const { return m_port; }
    // Why the port would not open (None when it did, or was not tried yet), and in words.
    PortOpenFailure::Reason openFailure() const { return m_openFailure; }
    QString openProblem() const { return m_openProblem; }
    // Who held the port when its open was refused for that (openFailure() is Busy); empty otherwise.
    std::optional<PortClaim::Holder> claimHolder() const { return m_claimHolder; }
    // Why the line ended before it was told to, when it did (its port would not open, or went and
    // did not come back); empty otherwise.
    QString endProblem() const { return m_endProblem; }
    // Why the port was last lost, where there is more to say than that it went away (a network
    // line's connection closed by the server); empty otherwise.
    QString lossReason() const { return m_manager.lossReason(); }
    const std::vector<FlashRecord> &records() const { return m_records; }

signals:
    // A record was added to records() (a line that finds its controllers as it goes).
    void recordAdded(int index);
    // The upgrade of records()[index] starts, moves on, ends.
    void upgradeStarted(int index);
    void progress(int index, quint64 bytes, quint64 imageBytes);
    void recordFinished(int index);
    // The port went away; it is waited for up to waitMs (0: not at all).
    void portLost(int waitMs);
    // The port is open again; restarted: the upgrade of records()[index] starts over from chunk 0.
    void portReturned();
    void upgradeRestarted(int index);
    // Every record has its result; the port is closed.
    void finished();

protected:
    // Opens the port; portOpened() or portFailed() follows, never from inside this call.
    void openPort();
    virtual void portOpened() = 0;
    // The port would not open: openFailure() and openProblem() say why; it is closed.
    virtual void portFailed() = 0;
    // Cancels an open in progress; neither of the above follows.
    void stopOpening();
    bool isOpening() const { return m_opening; }

    // Readies the image of records()[index] and starts its upgrade: false, with its result and
    // reason, when nothing could be sent. upgradeEnded() follows a start, from the event loop.
    bool startUpgrade(std::size_t index);
    // The upgrade of records()[index] has ended and its record holds the outcome.
    virtual void upgradeEnded(std::size_t index) = 0;
    bool isUpgrading() const { return m_upgrading.has_value(); }
    // Ends the upgrade in progress with the stop's reason; upgradeEnded() follows.
    void abortUpgrade();

    // records()[index] reported the expected version before its turn (appBefore): it is current,
    // and not flashed.
    void markCurrent(std::size_t index);
    // Asks the flashed controller of records()[index] for its version until it answers or the
    // version wait is over (a port lost meanwhile is waited for, and the controller asked again),
    // and holds what it reported (appAfter) against the expected version: a flashed controller
    // that reports another one, or none, did not succeed. versionChecked() follows, from the
    // event loop.
    void verifyAfter(std::size_t index);
    virtual void versionChecked(std::size_t index) = 0;
    // A survey of the line's own (not verifyAfter()'s) has ended.
    virtual void surveyFinished() = 0;

    // While the port is away and may come back, waits for it: resumeAfterPort() follows when it
    // is back or will not come back. False when it is open, or will not come back (no wait, the
    // wait is over, or the line stopped).
    bool awaitPort();
    virtual void resumeAfterPort() = 0;
    // The reason a controller's turn cannot come because the port was lost.
    QString portLostText() const;

    // Closes the port and says finished(), once, from the event loop.
    void finish();
    void setStopReason(const QString &reason);
    QString stopReason() const { return m_stopReason; }

    std::vector<FlashRecord> m_records;
    QString m_endProblem;
    Settings m_settings;
    ReceiveChannel m_channel;
    VersionSurvey m_survey;

private:
    void onOpened(bool opened);
    void onUpgradeFinished();
    void onPortLost();
    void onPortReturned();
    void onPortGone(const QString &reason);
    void onPortBack();
    void askVersionAfter();
    void onVersionAfter();
    void endVerify();
    void checkVersionAfter(std::size_t index);

    QString m_port;
    const StationImages &m_images;
    SerialManager m_manager;
    PortReturnWatch m_portWatch{m_manager};
    UpgradeDriver m_driver;
    QString m_loadedImage; // the image the driver holds a copy of
    std::optional<std::size_t> m_upgrading;
    std::optional<std::size_t> m_verifying; // the record verifyAfter() asks about
    QElapsedTimer m_upgradeClock;
    bool m_opening = false;
    bool m_awaitingPort = false;
    QString m_portGone; // why the lost port will not come back; empty while it may
    std::optional<PortClaim::Holder> m_claimHolder;
    PortOpenFailure::Reason m_openFailure = PortOpenFailure::None;
    QString m_openProblem;
    QString m_stopReason; // empty: not stopped
    bool m_finishing = false;
    bool m_finished = false;
};
