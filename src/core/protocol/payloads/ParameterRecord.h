#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QByteArray>

// Request payload of PARAMETER_SET and reply to PARAMETER_CHECK (10 bytes).
struct ParameterRecord
{
    static constexpr std::size_t kSize = 10;

    uint8_t dtCode = 0;          // offset 0: motor code 0..2
    uint8_t id = 0;              // offset 1: motor ID
    uint16_t ecurrentLimit = 0;  // offset 2
    uint16_t valtageLimit = 0;   // offset 4
    uint16_t rollspeedLimit = 0; // offset 6
    uint8_t rollDirection = 0;   // offset 8: 0 counter-clockwise, 1 clockwise
    uint8_t rollProtection = 0;  // offset 9: 0 off, 1 on

    // encode writes exactly kSize bytes at p; decode reads exactly kSize bytes at p.
    void encode(uint8_t *p) const;
    static ParameterRecord decode(const uint8_t *p);
    QByteArray toBytes() const;

    bool operator==(const ParameterRecord &other) const;
    bool operator!=(const ParameterRecord &other) const { return !(*this == other); }
};
