#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sim/SimPlug.h"

class SimDevice;

// The boards plugged into a running line (DeviceSimulator::plug), known by their CPU identifier:
// how each was plugged in last, and those pulled out, kept with what their flash stored until
// the same board is plugged in again. The line itself holds the boards plugged in.
class SimBoards
{
public:
    SimBoards();
    ~SimBoards();
    SimBoards(const SimBoards &) = delete;
    SimBoards &operator=(const SimBoards &) = delete;

    // The board was plugged in this way.
    void plugged(const SimDevice &board, const SimPlug &plug);
    // How it was plugged in last; null for a device that was never plugged in (one added).
    const SimPlug *plugOf(const SimDevice &device) const;
    // When the board has just taken the chunk it is to be pulled out after: how it was plugged
    // in, with its pull and its return. Told once per plugging.
    std::optional<SimPlug> pullDue(const SimDevice &board, uint32_t chunk);

    // A board pulled out is kept here.
    void keep(std::unique_ptr<SimDevice> board);
    // The board of this type with this CPU identifier that was pulled out, taken back for
    // plugging in; null when there is none.
    std::unique_ptr<SimDevice> takeBack(uint8_t type, const std::array<uint8_t, 4> &cpuId);
    // The same, left where it is.
    SimDevice *pulledOut(uint8_t type, const std::array<uint8_t, 4> &cpuId) const;

private:
    std::vector<std::unique_ptr<SimDevice>> m_pulled;
    std::map<const SimDevice *, SimPlug> m_plugs;
};
