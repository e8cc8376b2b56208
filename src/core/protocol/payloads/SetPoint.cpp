/*
 * Converts the three-byte set-point: the mode byte at offset 0, then the 16-bit value at offset 1
 * through ByteOrder. decode keeps whatever mode byte arrives, and isSpeedLoop tests only its top
 * bit.
 */
#include "protocol/payloads/SetPoint.h"

#include "protocol/ByteOrder.h"

void SetPoint::encode(uint8_t *p) const
{
    p[0] = mode;
    ByteOrder::putU16(p + 1, value);
}

SetPoint SetPoint::decode(const uint8_t *p)
{
    SetPoint point;
    point.mode = p[0];
    point.value = ByteOrder::getU16(p + 1);
    return point;
}

QByteArray SetPoint::toBytes() const
{
    QByteArray bytes(static_cast<qsizetype>(kSize), '\0');
    encode(reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

bool SetPoint::operator==(const SetPoint &other) const
{
    return mode == other.mode && value == other.value;
}
