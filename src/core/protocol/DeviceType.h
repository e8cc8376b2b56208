#pragma once

#include <cstdint>

#include <QString>

// Device type codes of the network (frame bytes 7 and 9).
enum DeviceType : uint8_t
{
    MAIN_CONTROLLER = 1,
    STRIKE_SENSOR = 2,
    SPEED_CHECKER = 3,
    RFID = 4,
    BLOOD_BAR = 5,
    CAMERA = 6,
    VIDEO_TRANSFER = 7,
    WIRELESS_LINK = 8,
    MOTOR_DRIVER = 9,
    ROBOT_CONTROL = 10,
    PC = 128,
    ALL = 255,
};

// The name of a device type code, or an empty text for a code not in the table.
QString deviceTypeName(uint8_t type);
