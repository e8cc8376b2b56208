/*
 * Checks TcpAddress::parse against tables of names. Each well-formed name must give its host, its
 * port and one written form, with an empty error. Each malformed name must give an error
 * containing a given phrase, and an empty name. isTcpName is checked on its own.
 * PortScanner::splitExtraPorts is checked on values that differ per platform, each compared with
 * the whole list of entries it should give.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "link/PortScanner.h"
#include "link/TcpAddress.h"

// How a network line's name is read: what is a well-formed address, what it means, and why one
// is not; and how a list of ports keeps a network line's own ':' inside its entry.

TEST(TcpAddress, WellFormedNames)
{
    const struct
    {
        const char *name;
        const char *host;
        // Ports 1 and 65535 are the two ends of the accepted range; the 0 and 70000 in
        // MalformedNamesSayWhy fall just outside it.
        quint16 port;
        const char *written; // the one way the address is written
    } cases[] = {
        {"tcp://127.0.0.1:2000", "127.0.0.1", 2000, "tcp://127.0.0.1:2000"},
        {"tcp://bench-7.local:4001", "bench-7.local", 4001, "tcp://bench-7.local:4001"},
        {"TCP://Bench-7.LOCAL:4001", "bench-7.local", 4001, "tcp://bench-7.local:4001"},
        {"tcp://[::1]:2000", "::1", 2000, "tcp://[::1]:2000"},
        {"tcp://[FE80::1]:7", "fe80::1", 7, "tcp://[fe80::1]:7"},
        {"tcp://host:0002000", "host", 2000, "tcp://host:2000"},
        {"tcp://host:1", "host", 1, "tcp://host:1"},
        {"tcp://host:65535", "host", 65535, "tcp://host:65535"},
    };
    for (const auto &c : cases) {
        // One loop runs every case, so each failure is tagged with the name that caused it.
        SCOPED_TRACE(c.name);
        const TcpAddress address = TcpAddress::parse(QString::fromUtf8(c.name));
        // ASSERT returns from the whole test, so an invalid address ends the remaining cases
        // instead of having its host and port read; the streamed error shows why it was rejected.
        ASSERT_TRUE(address.isValid()) << address.error().toStdString();
        EXPECT_EQ(address.host(), QString::fromUtf8(c.host));
        EXPECT_EQ(address.port(), c.port);
        EXPECT_EQ(address.name(), QString::fromUtf8(c.written));
        EXPECT_TRUE(address.error().isEmpty());
    }
}

TEST(TcpAddress, MalformedNamesSayWhy)
{
    // says is matched with contains, not equality, so each case pins only the phrase that explains
    // the failure; for the twenty-digit port only "is out of range" is required, leaving open how
    // that number is echoed.
    const struct
    {
        const char *name;
        const char *says;
    } cases[] = {
        {"tcp://host", "no port number"},
        {"tcp://host:", "no port number"},
        {"tcp://", "no host"},
        {"tcp://:2000", "no host"},
        {"tcp://host:0", "port 0 is out of range (1 to 65535)"},
        {"tcp://host:70000", "port 70000 is out of range (1 to 65535)"},
        {"tcp://host:99999999999999999999", "is out of range"},
        {"tcp://host:20x0", "\"20x0\" is not a port number"},
        {"tcp://host:-1", "\"-1\" is not a port number"},
        {"tcp://host:2000/", "\"2000/\" is not a port number"},
        {"tcp://::1:2000", "an IPv6 address goes in brackets"},
        {"tcp://[::1:2000", "no closing bracket"},
        {"tcp://[::1]2000", "a ':' and the port number must follow"},
        {"tcp://[::1]", "no port number"},
        {"tcp://[not-v6]:2000", "\"not-v6\" is not an IPv6 address"},
        {"tcp://a b:2000", "\"a b\" is not a host name"},
        {"tcp://user@host:2000", "\"user@host\" is not a host name"},
        {"/dev/ttyUSB0", "not a network line"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TcpAddress address = TcpAddress::parse(QString::fromUtf8(c.name));
        EXPECT_FALSE(address.isValid());
        EXPECT_TRUE(address.error().contains(QString::fromUtf8(c.says))) << address.error().toStdString();
        // A rejected name has no written form, so name() is empty on every failed parse.
        EXPECT_TRUE(address.name().isEmpty());
    }
}

TEST(TcpAddress, OnlyTheSchemeMakesANetworkLine)
{
    EXPECT_TRUE(TcpAddress::isTcpName(QStringLiteral("tcp://h:1")));
    EXPECT_TRUE(TcpAddress::isTcpName(QStringLiteral("Tcp://h")));
    EXPECT_FALSE(TcpAddress::isTcpName(QStringLiteral("ttyUSB0")));
    EXPECT_FALSE(TcpAddress::isTcpName(QStringLiteral("./tcp://h:1")));
    EXPECT_FALSE(TcpAddress::isTcpName(QStringLiteral("tcp:/h:1")));
    EXPECT_FALSE(TcpAddress::isTcpName(QString()));
}

TEST(TcpAddress, ExtraPortsKeepANetworkLineWhole)
{
    // entries is the exact expected list in order: empty entries from doubled separators are
    // dropped, and a repeated entry is kept once, as "/tmp/a:/tmp/a" gives {"/tmp/a"}.
    const struct
    {
        const char *value;
        QStringList entries;
    } cases[] = {
#ifdef Q_OS_WIN
        // Windows separates them with ';', as in its PATH: every ':' belongs to a name.
        {"COM7;COM9", {"COM7", "COM9"}},
        {"C:\\lines\\a;tcp://h:2000;COM7", {"C:\\lines\\a", "tcp://h:2000", "COM7"}},
        {"tcp://[::1]:2000;tcp://[fe80::1]:3000", {"tcp://[::1]:2000", "tcp://[fe80::1]:3000"}},
        {";;COM7;;", {"COM7"}},
        {"COM7;COM7", {"COM7"}},
#else
        {"/tmp/a:/tmp/b", {"/tmp/a", "/tmp/b"}},
        {"tcp://127.0.0.1:2000", {"tcp://127.0.0.1:2000"}},
        {"/tmp/a:tcp://h:2000:/tmp/b", {"/tmp/a", "tcp://h:2000", "/tmp/b"}},
        {"tcp://[::1]:2000:tcp://[fe80::1]:3000", {"tcp://[::1]:2000", "tcp://[fe80::1]:3000"}},
        // Without a port the entry ends at its host; opening it then says so.
        {"tcp://h:/tmp/b", {"tcp://h", "/tmp/b"}},
        {"tcp://h", {"tcp://h"}},
        {"tcp://[::1]", {"tcp://[::1]"}},
        {"tcp://[::1", {"tcp://[::1"}},
        {"::/tmp/a::", {"/tmp/a"}},
        {"/tmp/a:/tmp/a", {"/tmp/a"}},
#endif
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // The empty value, shared by both platforms, must give an empty list rather than one empty
        // entry.
        EXPECT_EQ(PortScanner::splitExtraPorts(QString::fromUtf8(c.value)), c.entries);
    }
}
