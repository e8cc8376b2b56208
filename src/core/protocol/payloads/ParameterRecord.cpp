/*
 * Converts the ten-byte parameter record to and from its wire form: two single bytes, three 16-bit
 * limits at offsets 2, 4 and 6, then the direction and protection bytes. decode reads every offset
 * that encode writes, so decode(toBytes()) compares equal under operator==.
 */
#include "protocol/payloads/ParameterRecord.h"

#include "protocol/ByteOrder.h"

void ParameterRecord::encode(uint8_t *p) const
{
    p[0] = dtCode;
    p[1] = id;
    // Each limit takes two bytes in the order that ByteOrder::putU16 sets, and decode reads them
    // back with getU16 at the same offsets.
    ByteOrder::putU16(p + 2, ecurrentLimit);
    ByteOrder::putU16(p + 4, valtageLimit);
    ByteOrder::putU16(p + 6, rollspeedLimit);
    p[8] = rollDirection;
    p[9] = rollProtection;
}

ParameterRecord ParameterRecord::decode(const uint8_t *p)
{
    ParameterRecord record;
    record.dtCode = p[0];
    record.id = p[1];
    record.ecurrentLimit = ByteOrder::getU16(p + 2);
    record.valtageLimit = ByteOrder::getU16(p + 4);
    record.rollspeedLimit = ByteOrder::getU16(p + 6);
    record.rollDirection = p[8];
    record.rollProtection = p[9];
    return record;
}

QByteArray ParameterRecord::toBytes() const
{
    QByteArray bytes(static_cast<qsizetype>(kSize), '\0');
    encode(reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

bool ParameterRecord::operator==(const ParameterRecord &other) const
{
    return dtCode == other.dtCode && id == other.id && ecurrentLimit == other.ecurrentLimit &&
           valtageLimit == other.valtageLimit && rollspeedLimit == other.rollspeedLimit &&
           rollDirection == other.rollDirection && rollProtection == other.rollProtection;
}
