#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QByteArray>

// Request payload of DATA_EXCHANGE (3 bytes).
struct SetPoint
{
    static constexpr std::size_t kSize = 3;
    static constexpr uint8_t kCurrentLoop = 0x00;
    static constexpr uint8_t kSpeedLoop = 0x80;

    uint8_t mode = kCurrentLoop; // offset 0
    uint16_t value = 0;          // offset 1, not aligned

    // A set-point of the speed loop or of the current loop.
    static SetPoint forLoop(bool speedLoop, uint16_t value)
    {
        SetPoint setPoint;
        setPoint.mode = speedLoop ? kSpeedLoop : kCurrentLoop;
        setPoint.value = value;
        return setPoint;
    }
    bool isSpeedLoop() const { return (mode & kSpeedLoop) != 0; }
    // "speed" or "current", as the command line and the CSV name the loop.
    const char *loopName() const { return isSpeedLoop() ? "speed" : "current"; }

    // encode writes exactly kSize bytes at p; decode reads exactly kSize bytes at p.
    void encode(uint8_t *p) const;
    static SetPoint decode(const uint8_t *p);
    QByteArray toBytes() const;

    bool operator==(const SetPoint &other) const;
    bool operator!=(const SetPoint &other) const { return !(*this == other); }
};
