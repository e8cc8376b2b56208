#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include "station/StationLine.h"
#include "station/WatchRule.h"

// One line of a hands-free station: it stays open and flashes each controller as it appears.
//
// Every periodMs it broadcasts the version query and listens for the motor controllers among the
// IDs it watches (a round, over early once each of them answered); the station's WatchRule decides
// from what a round heard. A controller to flash is flashed at once, one at a time, and the
// queries pause meanwhile; after a flash the line asks it for its version (held against the
// expected one) and starts the next round at once, so that what it flashes next was heard after
// the last flash ended. Each result is a record of its own, added as it begins: a flash, or a
// controller found current.
//
// A port lost is waited for as on every station line; a line whose port does not come back, or
// would not open, ends. stop() ends a flash in progress (interrupted); finishWhenIdle() lets it
// end first. Either way the controllers seen but never flashed get a not-tried record, and
// finished() follows.
class WatchLine : public StationLine
{
    Q_OBJECT

public:
    // watched: one record per ID watched on this line, naming its image (a plan may give each ID
    // its own); each flash of a controller under that ID starts from a copy of it.
    WatchLine(const QString &port, std::vector<FlashRecord> watched, const StationImages &images,
              const Settings &settings, WatchRule &rule, int periodMs, QObject *parent = nullptr);

    void start() override;
    void stop(const QString &reason) override;
    // Begins no more flashes: the line ends once the one in progress (if any) has its result.
    void finishWhenIdle();

    int periodMs() const { return m_periodMs; }
    // The controller a record is about.
    WatchRule::Controller controllerOf(const FlashRecord &record) const;

private:
    enum class Phase
    {
        Idle,
        Opening,
        Round,   // a version query out, its answers awaited
        Between, // waiting for the next round
        Upgrade,
        VersionAfter, // a flashed controller's version asked (its port waited for, when lost)
        PortAway,     // waiting for the port before the next round
        Ended,
    };

    void portOpened() override;
    void portFailed() override;
    void surveyFinished() override;
    void upgradeEnded(std::size_t index) override;
    void versionChecked(std::size_t index) override;
    void resumeAfterPort() override;

    // Told to stop, or to end once idle: nothing new begins.
    bool isEnding() const { return isStopped() || m_finishWhenIdle; }
    void windUp(bool interrupt);
    void startRound();
    void onRoundEnded();
    std::size_t addRecord(const WatchRule::Controller &controller, const VersionInfo &info);
    void flash(const WatchRule::Controller &controller, const VersionInfo &info);
    void settle(std::size_t index);
    void endLine();

    WatchRule &m_rule;
    std::map<uint8_t, FlashRecord> m_watched; // by ID: the record each flash starts from
    int m_periodMs;
    QTimer m_nextRound;
    QElapsedTimer m_roundClock;
    Phase m_phase = Phase::Idle;
    std::size_t m_flashing = 0; // the record of the flash or version request in progress
    bool m_finishWhenIdle = false;
};
