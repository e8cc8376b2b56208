/*
 * Packs and unpacks the one-byte reply that carries a motor code. toBytes makes a zeroed buffer of
 * kSize bytes, and encode then fills it.
 */
#include "protocol/payloads/MotorCodeReply.h"

void MotorCodeReply::encode(uint8_t *p) const
{
    p[0] = dtCode;
}

MotorCodeReply MotorCodeReply::decode(const uint8_t *p)
{
    MotorCodeReply reply;
    reply.dtCode = p[0];
    return reply;
}

QByteArray MotorCodeReply::toBytes() const
{
    QByteArray bytes(static_cast<qsizetype>(kSize), '\0');
    encode(reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

bool MotorCodeReply::operator==(const MotorCodeReply &other) const
{
    return dtCode == other.dtCode;
}
