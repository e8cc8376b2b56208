#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QByteArray>

// Reply to PARAMETER_SET (1 byte).
struct MotorCodeReply
{
    static constexpr std::size_t kSize = 1;

    uint8_t dtCode = 0; // offset 0

    // encode writes exactly kSize bytes at p; decode reads exactly kSize bytes at p.
    void encode(uint8_t *p) const;
    static MotorCodeReply decode(const uint8_t *p);
    QByteArray toBytes() const;

    bool operator==(const MotorCodeReply &other) const;
    bool operator!=(const MotorCodeReply &other) const { return !(*this == other); }
};
