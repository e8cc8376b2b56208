#include "link/LowLatencyMode.h"

#include "log/ConsoleLog.h"

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

#if __has_include(<linux/serial.h>)
#include <linux/serial.h>
#define ZOVIZ_HAVE_SERIAL_FLAGS 1
#endif

namespace {

// A request to the driver, as the other requests sent: detail for the developer.
constexpr int kLogLevel = 5;
constexpr const char *kTag = "PORT";

#ifdef ZOVIZ_HAVE_SERIAL_FLAGS

int control(int fd, unsigned long request, serial_struct *serial)
{
    int result = 0;
    do
        result = ::ioctl(fd, request, serial);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

LowLatencyMode::Outcome refused(const QByteArray &name, int error)
{
    consoleLog(kLogLevel, kTag, "Low-latency mode refused by %s: %s", name.constData(), std::strerror(error));
    return LowLatencyMode::Refused;
}

#endif

} // namespace

LowLatencyMode::Outcome LowLatencyMode::request(QSerialPort &port, const QString &portName)
{
    const QByteArray name = portName.toLocal8Bit();
#ifdef ZOVIZ_HAVE_SERIAL_FLAGS
    // The driver's whole record is read and written back with one flag more, so that nothing
    // else of the port's setup changes.
    const int fd = port.handle();
    serial_struct serial{};
    if (const int error = control(fd, TIOCGSERIAL, &serial))
        return refused(name, error);
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0) {
        consoleLog(kLogLevel, kTag, "Low-latency mode already on for %s", name.constData());
        return AlreadyOn;
    }
    serial.flags |= ASYNC_LOW_LATENCY;
    if (const int error = control(fd, TIOCSSERIAL, &serial))
        return refused(name, error);
    consoleLog(kLogLevel, kTag, "Low-latency mode set for %s", name.constData());
    return Set;
#else
    Q_UNUSED(port);
    consoleLog(kLogLevel, kTag, "Low-latency mode not asked for %s: this system has no such request",
               name.constData());
    return NotAsked;
#endif
}
