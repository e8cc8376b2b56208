#pragma once

#include <cstddef>
#include <vector>

#include <QString>

#include "station/StationLine.h"

// One line of a flashing station that flashes the controllers it is given, in turn.
//
// It opens the port, asks the line for versions, then upgrades its controllers in turn; after
// each accepted end frame it asks again, until that controller answers or the wait is over. With
// an expected version, a controller that reports it already may be left as it is (current), and
// one that reports another after its upgrade has the wrong version.
//
// A port that cannot be opened fails every controller of the line. A port lost on the way is
// waited for: when it comes back, an upgrade it cut starts over from chunk 0 and a version
// request it cut is asked again, and the line goes on. When it does not come back, or with no
// wait, the controller it cut has lost its port and the ones after it are not tried. stop() ends
// what runs and tries nothing more. finished() always comes.
class FlashLine : public StationLine
{
    Q_OBJECT

public:
    // records: the line's controllers in the order they are flashed, all on the same port.
    FlashLine(const QString &port, std::vector<FlashRecord> records, const StationImages &images,
              const Settings &settings, QObject *parent = nullptr);

    void start() override;
    // Ends the transfer or the version request in progress with reason, and marks the controllers
    // not yet begun as not tried; the port closes and finished() follows, as after the last
    // controller. Before start(), the port is never opened.
    void stop(const QString &reason) override;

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

    void portOpened() override;
    void portFailed() override;
    void surveyFinished() override;
    void upgradeEnded(std::size_t index) override;
    void versionChecked(std::size_t index) override;
    void resumeAfterPort() override;

    void startVersionsBefore();
    void onVersionsBefore();
    void startNext();
    void recordDone();
    // While the port is away and may come back: waits for it, to go on with resume.
    bool awaitPort(Phase resume);
    void failRest(FlashRecord::Result result, const QString &reason);
    void finishLine();

    Phase m_phase = Phase::Idle;
    Phase m_resume = Phase::Idle; // what goes on when the port is back
    std::size_t m_current = 0;
};
