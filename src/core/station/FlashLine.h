#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "station/FlashRecord.h"
#include "firmware/UpgradeDriver.h"
#include "link/PortReturnWatch.h"
#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"
#include "operations/VersionSurvey.h"

class StationImages;

// One line of a flashing station: its own port, receive channel, upgrade engine and version
// survey, all on the caller's event loop beside the other lines.
//
// It opens the port, asks the line for versions, then upgrades its controllers in turn; after
// each accepted end frame it asks again, until that controller answers or the wait is over. With
// an expected version, a controller that reports it already may be left as it is (current), and
// one that reports another after its upgrade has the wrong version.
//
// A port that cannot be opened fails every controller of the line (a network line is given the
// few seconds it takes to connect, beside the other lines). A port lost on the way is
// waited for (up to portWaitMs): when it comes back, an upgrade it cut starts over from chunk 0
// and a version request it cut is asked again, and the line goes on. When it does not come back,
// or with no wait, the controller it cut has lost its port and the ones after it are not tried.
// stop() ends what runs and tries nothing more. Nothing here waits without a deadline, so
// finished() always comes.
class FlashLine : public QObject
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
    };
    // While a controller that has just taken its image does not answer, it is asked this often.
    static constexpr int kVersionRepeatMs = 250;

    // records: the line's controllers in the order they are flashed, all on the same port.
    FlashLine(const QString &port, std::vector<FlashRecord> records, const StationImages &images,
              const Settings &settings, QObject *parent = nullptr);
    ~FlashLine() override;

    void start();
    // Ends the transfer or the version request in progress with reason, and marks the controllers
    // not yet begun as not tried; the port closes and finished() follows, as after the last
    // controller. Before start(), the port is never opened.
    void stop(const QString &reason);
    bool isStopped() const { return !m_stopReason.isEmpty(); }
    bool isFinished() const { return m_finished; }
    QString port() const { return m_port; }
    // Why the port would not open (None when it did, or was not tried yet).
    PortOpenFailure::Reason openFailure() const { return m_openFailure; }
    // Why the port was last lost, where there is more to say than that it went away (a network
    // line's connection closed by the server); empty otherwise.
    QString lossReason() const { return m_manager.lossReason(); }
    const std::vector<FlashRecord> &records() const { return m_records; }

signals:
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

private:
    enum class Phase
    {
        Idle,
        Opening, // a network line connecting
        VersionsBefore,
        Upgrade,
        VersionAfter,
        PortAway, // waiting for the port before going on with m_resume
    };

    // The port's open has its outcome (at once for a serial port, later for a network line).
    void onOpened(bool opened);
    void startVersionsBefore();
    void onVersionsBefore();
    void startNext();
    void onUpgradeFinished();
    void startVersionAfter();
    void onVersionAfter();
    // The gate of the expected version, once the version after an accepted image is known or
    // cannot be had.
    void checkVersionAfter();
    void recordDone();

    void onPortLost();
    void onPortReturned();
    void onPortGone(const QString &reason);
    // While the port is away and may come back: waits for it, to go on with resume. False when
    // it is open, or will not come back (no wait, the wait is over, or the line stopped).
    bool awaitPort(Phase resume);
    void resume(Phase phase);
    void failRest(FlashRecord::Result result, const QString &reason);
    void finish();

    QString m_port;
    std::vector<FlashRecord> m_records;
    const StationImages &m_images;
    Settings m_settings;

    SerialManager m_manager;
    PortReturnWatch m_portWatch{m_manager};
    ReceiveChannel m_channel;
    UpgradeDriver m_driver;
    VersionSurvey m_survey;
    QString m_loadedImage; // the image the driver holds a copy of
    Phase m_phase = Phase::Idle;
    Phase m_resume = Phase::Idle; // what goes on when the port is back
    QString m_portGone;           // why the lost port will not come back; empty while it may
    std::size_t m_current = 0;
    QElapsedTimer m_upgradeClock;
    PortOpenFailure::Reason m_openFailure = PortOpenFailure::None;
    QString m_stopReason; // empty: not stopped
    bool m_finished = false;
};
