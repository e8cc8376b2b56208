#include <gtest/gtest.h>

#include <cerrno>

#include "link/PortOpenFailure.h"

namespace {

// The serial port's error kind and the direct try's answer, to what the user is told.
TEST(PortOpenFailureTest, Classification)
{
    using R = PortOpenFailure;
    const struct
    {
        QSerialPort::SerialPortError error;
        int probe;
        PortOpenFailure::Reason reason;
    } cases[] = {
        {QSerialPort::NoError, 0, R::None},
        // Not there: no second try needed.
        {QSerialPort::DeviceNotFoundError, R::kNotProbed, R::Gone},
        // One kind, two causes: the device's modes, or a lock another program keeps.
        {QSerialPort::PermissionError, EACCES, R::NoPermission},
        {QSerialPort::PermissionError, EPERM, R::NoPermission},
        {QSerialPort::PermissionError, 0, R::Busy},
        {QSerialPort::PermissionError, EBUSY, R::Busy},
        // Gone between the two tries.
        {QSerialPort::PermissionError, ENOENT, R::Gone},
        {QSerialPort::OpenError, ENXIO, R::Gone},
        // Where no direct try can be made, the kind alone decides.
        {QSerialPort::PermissionError, R::kNotProbed, R::NoPermission},
        {QSerialPort::ResourceError, R::kNotProbed, R::Other},
        {QSerialPort::UnknownError, EIO, R::Other},
        // Out of file descriptors: Qt's lock file fails first and says "permission".
        {QSerialPort::PermissionError, EMFILE, R::OutOfFiles},
        {QSerialPort::UnknownError, ENFILE, R::OutOfFiles},
        // It opens, but holds no serial line (a file, a FIFO), or it is a folder.
        {QSerialPort::UnsupportedOperationError, ENOTTY, R::NotSerial},
        {QSerialPort::OpenError, EISDIR, R::NotSerial},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "error " << c.error << ", probe " << c.probe);
        EXPECT_EQ(PortOpenFailure::classify(c.error, c.probe), c.reason);
    }
}

// The advice names the port and says what to do; where there is nothing to advise, nothing.
TEST(PortOpenFailureTest, Advice)
{
    const QString port = QStringLiteral("ttyUSB3");
    const struct
    {
        PortOpenFailure::Reason reason;
        const char *action;
    } actionable[] = {
        {PortOpenFailure::NoPermission, "dialout"},
        {PortOpenFailure::Busy, "another program"},
        {PortOpenFailure::Gone, "plug the adapter in again"},
        {PortOpenFailure::OutOfFiles, "out of file descriptors (ulimit -n is"},
        {PortOpenFailure::NotSerial, "is not a serial device"},
    };
    for (const auto &c : actionable) {
        const QString advice = PortOpenFailure::advice(c.reason, port);
        EXPECT_TRUE(advice.contains(port)) << advice.toStdString();
        EXPECT_TRUE(advice.contains(QLatin1String(c.action))) << advice.toStdString();
    }
    EXPECT_TRUE(PortOpenFailure::advice(PortOpenFailure::None, port).isEmpty());
    EXPECT_TRUE(PortOpenFailure::advice(PortOpenFailure::Other, port).isEmpty());
}

// A bare name is looked for in the system's device folder.
TEST(PortOpenFailureTest, ProbeOfABareName)
{
    EXPECT_EQ(PortOpenFailure::probe(QStringLiteral("zoviz-no-such-device")), ENOENT);
    // /dev/null opens, but is no terminal device.
    EXPECT_EQ(PortOpenFailure::probe(QStringLiteral("null")), ENOTTY);
}

} // namespace
