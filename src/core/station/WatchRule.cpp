/*
 * Keeps one Entry per controller, keyed by line, ID and CPU identifier, plus m_order in first-seen
 * order. roundEnded counts misses for silent controllers, then refreshes an entry for each answer
 * and picks flash or current. flashStarted and flashEnded move entries through Flashing to Ok or
 * Failed, which wantsFlash reads in later rounds.
 */
#include "station/WatchRule.h"

WatchRule::Decisions WatchRule::roundEnded(const QString &line, const std::map<uint8_t, VersionInfo> &answers)
{
    // Who of this line was not heard: under its ID another CPU identifier, or nothing at all.
    for (auto &[controller, entry] : m_entries) {
        // Flashing controllers are not queried, so their silence is not counted as a miss.
        if (controller.line != line || entry.state == State::Flashing)
            continue;
        const auto answer = answers.find(controller.id);
        // The same ID with another CPU identifier is a miss for this controller; the newcomer gets
        // its own entry below.
        if (answer != answers.end() && answer->second.cpuId == controller.cpuId)
            continue;
        // With awayAfterMissed 3, the third silent round in a row sets away.
        if (++entry.missed >= m_settings.awayAfterMissed)
            entry.away = true;
    }
    Decisions decisions;
    // answers is a map, so both decision lists come out in ID order.
    for (const auto &[id, info] : answers) {
        const Controller controller{line, id, info.cpuId};
        // A new entry starts as Waiting, so it is flashed unless it is found current.
        const auto [known, isNew] = m_entries.try_emplace(controller);
        Entry &entry = known->second;
        if (isNew) {
            entry.order = static_cast<int>(m_order.size());
            m_order.push_back(controller);
        }
        entry.missed = 0;
        // Back from away, triesHere restarts, so a Failed controller again gets 1 + retries tries.
        if (entry.away) {
            entry.away = false;
            entry.triesHere = 0;
        }
        // Only on first sight: a known controller that later reports the expected version keeps
        // its state.
        if (isNew && m_settings.expectedApp && info.appVersion == *m_settings.expectedApp) {
            entry.state = State::Current;
            decisions.current.push_back(controller);
        } else if (wantsFlash(entry)) {
            decisions.flash.push_back(controller);
        }
    }
    return decisions;
}

bool WatchRule::wantsFlash(const Entry &entry) const
{
    switch (entry.state) {
    case State::Waiting:
        return true;
    case State::Failed:
        // With retries 1, triesHere 0 or 1 still flashes; after the second failed flash it is 2
        // and flashing stops.
        return entry.triesHere < 1 + m_settings.retries;
    default:
        return false;
    }
}

void WatchRule::flashStarted(const Controller &controller)
{
    Entry &entry = m_entries[controller];
    entry.state = State::Flashing;
    ++entry.flashes;
    ++entry.triesHere;
}

void WatchRule::flashEnded(const Controller &controller, bool ok)
{
    m_entries[controller].state = ok ? State::Ok : State::Failed;
}

std::optional<WatchRule::State> WatchRule::stateOf(const Controller &controller) const
{
    const auto known = m_entries.find(controller);
    if (known == m_entries.end())
        return std::nullopt;
    return known->second.state;
}

bool WatchRule::isAway(const Controller &controller) const
{
    const auto known = m_entries.find(controller);
    return known != m_entries.end() && known->second.away;
}

int WatchRule::flashesOf(const Controller &controller) const
{
    const auto known = m_entries.find(controller);
    return known != m_entries.end() ? known->second.flashes : 0;
}

int WatchRule::orderOf(const Controller &controller) const
{
    const auto known = m_entries.find(controller);
    return known != m_entries.end() ? known->second.order : -1;
}
