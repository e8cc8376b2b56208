/*
 * Maps each device type code to its enumerator's spelling; a code outside the table gives an empty
 * text.
 */
#include "protocol/DeviceType.h"

QString deviceTypeName(uint8_t type)
{
    switch (type) {
    case MAIN_CONTROLLER:
        return QStringLiteral("MAIN_CONTROLLER");
    case STRIKE_SENSOR:
        return QStringLiteral("STRIKE_SENSOR");
    case SPEED_CHECKER:
        return QStringLiteral("SPEED_CHECKER");
    case RFID:
        return QStringLiteral("RFID");
    case BLOOD_BAR:
        return QStringLiteral("BLOOD_BAR");
    case CAMERA:
        return QStringLiteral("CAMERA");
    case VIDEO_TRANSFER:
        return QStringLiteral("VIDEO_TRANSFER");
    case WIRELESS_LINK:
        return QStringLiteral("WIRELESS_LINK");
    case MOTOR_DRIVER:
        return QStringLiteral("MOTOR_DRIVER");
    case ROBOT_CONTROL:
        return QStringLiteral("ROBOT_CONTROL");
    case PC:
        return QStringLiteral("PC");
    case ALL:
        return QStringLiteral("ALL");
    // Codes 0, 11 to 127 and 129 to 254 land here.
    default:
        return QString();
    }
}
