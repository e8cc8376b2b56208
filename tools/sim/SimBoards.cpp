/*
 * Keeps, for each board object, how it was last plugged in, and owns the boards pulled out until
 * takeBack() hands one back. A board keeps its address while it is held here, so its entry in
 * m_plugs still finds it.
 */
#include "sim/SimBoards.h"

#include "sim/SimDevice.h"

#include <algorithm>

SimBoards::SimBoards() = default;
SimBoards::~SimBoards() = default;

void SimBoards::plugged(const SimDevice &board, const SimPlug &plug)
{
    m_plugs[&board] = plug;
}

const SimPlug *SimBoards::plugOf(const SimDevice &device) const
{
    const auto found = m_plugs.find(&device);
    return found == m_plugs.end() ? nullptr : &found->second;
}

std::optional<SimPlug> SimBoards::pullDue(const SimDevice &board, uint32_t chunk)
{
    const auto found = m_plugs.find(&board);
    // An optional with no pull never equals the chunk, so a board without pull-after-chunk gets
    // nothing.
    if (found == m_plugs.end() || found->second.pullAfterChunk != chunk)
        return std::nullopt;
    const SimPlug plug = found->second;
    // The pull is cleared once told, so it fires a single time per plugging.
    found->second.pullAfterChunk.reset();
    return plug;
}

void SimBoards::keep(std::unique_ptr<SimDevice> board)
{
    m_pulled.push_back(std::move(board));
}

std::unique_ptr<SimDevice> SimBoards::takeBack(uint8_t type, const std::array<uint8_t, 4> &cpuId)
{
    // The first board pulled out with this type and CPU identifier is the one returned.
    const auto found = std::find_if(m_pulled.begin(), m_pulled.end(), [&](const auto &board) {
        return board->type() == type && board->version.cpuId == cpuId;
    });
    if (found == m_pulled.end())
        return nullptr;
    std::unique_ptr<SimDevice> board = std::move(*found);
    m_pulled.erase(found);
    return board;
}

SimDevice *SimBoards::pulledOut(uint8_t type, const std::array<uint8_t, 4> &cpuId) const
{
    for (const auto &board : m_pulled) {
        if (board->type() == type && board->version.cpuId == cpuId)
            return board.get();
    }
    return nullptr;
}
