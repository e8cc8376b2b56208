// Whether a port is there, on Windows: a COM port is a name in Windows' device namespace, not a
// file, and the port list and the wait for a port that came back both ask this.
#include <gtest/gtest.h>

#include "link/PortIdentity.h"

TEST(PortIdentityWindows, ADeviceNameIsThereWhileWindowsMapsIt)
{
    // NUL is mapped on every Windows; a COM port of a number no PC has is not.
    for (const QString &name : {QStringLiteral("NUL"), QStringLiteral("nul"), QStringLiteral("\\\\.\\NUL")})
        EXPECT_TRUE(PortIdentity::of(name).exists()) << name.toStdString();
    EXPECT_FALSE(PortIdentity::of(QStringLiteral("COM250")).exists());
    EXPECT_FALSE(PortIdentity::of(QStringLiteral("\\\\.\\COM250")).exists());
}

TEST(PortIdentityWindows, OneNameMappedToOneDeviceIsTheSamePort)
{
    EXPECT_TRUE(PortIdentity::of(QStringLiteral("NUL")) == PortIdentity::of(QStringLiteral("\\\\.\\NUL")));
}
