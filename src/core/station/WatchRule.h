#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <QString>

#include "protocol/payloads/VersionInfo.h"

// Which controllers a hands-free run flashes, and when: one rule for every front door. It knows
// nothing of ports or transfers; a line tells it what each round of version queries heard and
// how each flash ended, and it answers what to do.
//
// A controller is known by its line, its ID and its CPU identifier. One that appears is flashed
// when an expected version is given and it reports another one, and is current when it reports
// that one; without an expected version each CPU identifier is flashed once a run. No controller
// takes an image twice in one run: plugged back after a success it is left alone, while another
// CPU identifier under the same ID is a new controller. A controller that does not answer
// awayAfterMissed rounds in a row is away. A flash that failed is tried again from the start when
// the controller is seen after being away, and otherwise at most `retries` more times while it
// stays, so that one that always fails cannot keep its line busy for ever.
class WatchRule
{
public:
    struct Settings
    {
        static constexpr int kDefaultRetries = 1;
        std::optional<uint32_t> expectedApp;
        int retries = kDefaultRetries;
        int awayAfterMissed = 3;
    };

    struct Controller
    {
        QString line;
        uint8_t id = 0;
        std::array<uint8_t, 4> cpuId{};

        bool operator<(const Controller &other) const
        {
            return std::tie(line, id, cpuId) < std::tie(other.line, other.id, other.cpuId);
        }
        bool operator==(const Controller &other) const
        {
            return line == other.line && id == other.id && cpuId == other.cpuId;
        }
    };

    enum class State
    {
        Waiting,  // seen, its decision not taken yet (its line is busy)
        Flashing, // its flash runs
        Ok,       // it took its image in this run
        Current,  // it reported the expected version when it appeared: nothing was sent
        Failed,   // its last flash failed; it may be tried again (see above)
    };

    // What a round asks of a line, in the order of the controllers' IDs.
    struct Decisions
    {
        std::vector<Controller> flash;   // to flash, one after another
        std::vector<Controller> current; // newly found current: to announce
    };

    explicit WatchRule(const Settings &settings) : m_settings(settings) {}

    // A round of the version query on line has ended; answers holds the motor controllers that
    // answered it among the IDs watched there. Controllers flashing are not asked (their line
    // pauses its queries), so a round is told only between flashes.
    Decisions roundEnded(const QString &line, const std::map<uint8_t, VersionInfo> &answers);
    // The line begins the flash of controller.
    void flashStarted(const Controller &controller);
    // A flash ended: ok, or failed.
    void flashEnded(const Controller &controller, bool ok);

    std::optional<State> stateOf(const Controller &controller) const;
    bool isAway(const Controller &controller) const;
    // Flashes begun for controller in this run.
    int flashesOf(const Controller &controller) const;
    // Every controller seen, in the order each was first seen; and where one stands in it (-1: not
    // seen).
    const std::vector<Controller> &seen() const { return m_order; }
    int orderOf(const Controller &controller) const;

private:
    struct Entry
    {
        State state = State::Waiting;
        int missed = 0;
        bool away = false;
        int flashes = 0;   // begun in this run
        int triesHere = 0; // begun since it was last away
        int order = 0;     // in m_order
    };
    bool wantsFlash(const Entry &entry) const;

    Settings m_settings;
    std::map<Controller, Entry> m_entries;
    std::vector<Controller> m_order;
};
