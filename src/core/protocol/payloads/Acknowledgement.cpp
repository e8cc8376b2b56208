/*
 * Encodes and decodes the one-byte upgrade acknowledgement, whose only field is the result code;
 * equality compares that code alone.
 */
#include "protocol/payloads/Acknowledgement.h"

void Acknowledgement::encode(uint8_t *p) const
{
    p[0] = recode;
}

Acknowledgement Acknowledgement::decode(const uint8_t *p)
{
    Acknowledgement ack;
    ack.recode = p[0];
    return ack;
}

QByteArray Acknowledgement::toBytes() const
{
    // Zero-filled first, then overwritten by encode.
    QByteArray bytes(static_cast<qsizetype>(kSize), '\0');
    encode(reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

bool Acknowledgement::operator==(const Acknowledgement &other) const
{
    return recode == other.recode;
}
