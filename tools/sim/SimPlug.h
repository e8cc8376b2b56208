#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "protocol/DeviceType.h"

class SimDevice;

// A controller put on a running line (DeviceSimulator::plug): a board known by its CPU
// identifier, the ID it answers under, its versions, and how it behaves while it is plugged in.
// What is left unset is the board's own: the defaults of a new device with this ID, or what a
// board that comes back had.
struct SimPlug
{
    static constexpr int kDefaultBootMs = 300;

    uint8_t id = 1;
    uint8_t type = MOTOR_DRIVER;
    // Unset: C0-DE-00-<id>.
    std::optional<std::array<uint8_t, 4>> cpuId;
    // Unset: 1.0.0.<id> and 2.3.0.<id> on a new board.
    std::optional<uint32_t> loaderVersion;
    std::optional<uint32_t> appVersion;
    // What it reports once it stored an image. Unset on a new board: the line's own setting
    // (DeviceSimulator::setControllerSetup), if any; else its version stays.
    std::optional<uint32_t> flashedAppVersion;
    // It hears nothing for this long after it is plugged in, and again after it accepted an
    // image (it restarts into the new firmware). 0: it answers at once, always.
    int bootMs = kDefaultBootMs;
    // It refuses every upgrade request, every chunk, or every end frame.
    bool refuseRequests = false;
    bool refuseChunks = false;
    bool refuseEnds = false;
    // Pulled out once it has taken this chunk, its acknowledgement lost, as at a power cut; and
    // plugged back in replugAfterMs later (negative: it stays out). Once per plug().
    std::optional<uint32_t> pullAfterChunk;
    int replugAfterMs = -1;

    std::array<uint8_t, 4> cpuIdOrDefault() const;
    // Gives the board this plugging's ID, the versions that are set, and its behaviour; and
    // starts its boot.
    void applyTo(SimDevice &device) const;
    // The same board plugged back in as it was: its ID, CPU identifier, boot and refusals, with
    // nothing that would change its versions, and no pull to come.
    SimPlug again() const;
};
