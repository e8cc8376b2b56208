/*
 * Converts the sixteen-byte run-data reply to and from its wire form, and lets callers walk its
 * nine fields by position for printing. fieldName and fieldValue follow the order of the Field
 * enum, so one index names and reads the same field. An index of kFieldCount or more gets an empty
 * name or 0 rather than a read past either table.
 */
#include "protocol/payloads/RunData.h"

#include "protocol/ByteOrder.h"

void RunData::encode(uint8_t *p) const
{
    p[0] = id;
    p[1] = station;
    ByteOrder::putU16(p + 2, valtage);
    ByteOrder::putU16(p + 4, ecurrent);
    ByteOrder::putU16(p + 6, temperature);
    ByteOrder::putU16(p + 8, rollspeed);
    ByteOrder::putU16(p + 10, signal);
    ByteOrder::putU16(p + 12, ovaltage);
    ByteOrder::putU16(p + 14, recode);
}

RunData RunData::decode(const uint8_t *p)
{
    RunData data;
    data.id = p[0];
    data.station = p[1];
    data.valtage = ByteOrder::getU16(p + 2);
    data.ecurrent = ByteOrder::getU16(p + 4);
    data.temperature = ByteOrder::getU16(p + 6);
    data.rollspeed = ByteOrder::getU16(p + 8);
    data.signal = ByteOrder::getU16(p + 10);
    data.ovaltage = ByteOrder::getU16(p + 12);
    data.recode = ByteOrder::getU16(p + 14);
    return data;
}

const char *RunData::fieldName(std::size_t index)
{
    static const char *const kNames[kFieldCount] = {
        "ID", "station", "valtage", "ecurrent", "temperature", "rollspeed", "signal", "ovaltage", "recode"};
    return index < kFieldCount ? kNames[index] : "";
}

int RunData::fieldValue(std::size_t index) const
{
    // Every field widens to int without loss, since the largest, a uint16_t, tops out at 65535.
    // The array is built again on each call, so it holds this object's current values; for
    // example, index Rollspeed (5) returns rollspeed.
    const int values[kFieldCount] = {id,        station, valtage,  ecurrent, temperature,
                                     rollspeed, signal,  ovaltage, recode};
    return index < kFieldCount ? values[index] : 0;
}

QByteArray RunData::toBytes() const
{
    QByteArray bytes(static_cast<qsizetype>(kSize), '\0');
    encode(reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

bool RunData::operator==(const RunData &other) const
{
    return id == other.id && station == other.station && valtage == other.valtage &&
           ecurrent == other.ecurrent && temperature == other.temperature && rollspeed == other.rollspeed &&
           signal == other.signal && ovaltage == other.ovaltage && recode == other.recode;
}
