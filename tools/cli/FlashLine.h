#pragma once

#include <cstdint>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "FlashRecord.h"
#include "firmware/UpgradeDriver.h"
#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"
#include "operations/VersionSurvey.h"

class StationImages;

// One line of a flashing station: its own port, receive channel, upgrade engine and version
// survey, all on the caller's event loop beside the other lines.
//
// It opens the port, asks the line for versions, then upgrades its controllers in turn; after
// each accepted end frame it asks again, until that controller answers or the wait is over. A
// port that cannot be opened fails every controller of the line; a port lost during an upgrade
// fails that controller, and the ones after it are not tried. stop() ends what runs and tries
// nothing more. Nothing here waits without a deadline, so finished() always comes.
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
    const std::vector<FlashRecord> &records() const { return m_records; }

signals:
    // The upgrade of records()[index] starts, moves on, ends.
    void upgradeStarted(int index);
    void progress(int index, quint64 bytes, quint64 imageBytes);
    void recordFinished(int index);
    // Every record has its result; the port is closed.
    void finished();

private:
    enum class Phase
    {
        Idle,
        VersionsBefore,
        Upgrade,
        VersionAfter,
    };

    void onVersionsBefore();
    void startNext();
    void onUpgradeFinished();
    void onVersionAfter();
    void recordDone();
    void failRest(FlashRecord::Result result, const QString &reason);
    void finish();

    QString m_port;
    std::vector<FlashRecord> m_records;
    const StationImages &m_images;
    Settings m_settings;

    SerialManager m_manager;
    ReceiveChannel m_channel;
    UpgradeDriver m_driver;
    VersionSurvey m_survey;
    QString m_loadedImage; // the image the driver holds a copy of
    Phase m_phase = Phase::Idle;
    std::size_t m_current = 0;
    QElapsedTimer m_upgradeClock;
    PortOpenFailure::Reason m_openFailure = PortOpenFailure::None;
    QString m_stopReason; // empty: not stopped
    bool m_finished = false;
};
