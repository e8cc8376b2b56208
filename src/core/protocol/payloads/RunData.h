#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QByteArray>

// Reply to DATA_EXCHANGE (16 bytes); field names as printed.
struct RunData
{
    static constexpr std::size_t kSize = 16;

    uint8_t id = 0;           // offset 0
    uint8_t station = 0;      // offset 1
    uint16_t valtage = 0;     // offset 2
    uint16_t ecurrent = 0;    // offset 4
    uint16_t temperature = 0; // offset 6
    uint16_t rollspeed = 0;   // offset 8
    uint16_t signal = 0;      // offset 10
    uint16_t ovaltage = 0;    // offset 12
    uint16_t recode = 0;      // offset 14

    // encode writes exactly kSize bytes at p; decode reads exactly kSize bytes at p.
    void encode(uint8_t *p) const;
    static RunData decode(const uint8_t *p);
    QByteArray toBytes() const;

    // The fields in the order they are printed, by position: "ID", "station", "valtage",
    // "ecurrent", "temperature", "rollspeed", "signal", "ovaltage", "recode".
    enum Field : std::size_t
    {
        Id,
        Station,
        Valtage,
        Ecurrent,
        Temperature,
        Rollspeed,
        Signal,
        Ovaltage,
        Recode,
        kFieldCount
    };
    static const char *fieldName(std::size_t index);
    int fieldValue(std::size_t index) const;

    bool operator==(const RunData &other) const;
    bool operator!=(const RunData &other) const { return !(*this == other); }
};
