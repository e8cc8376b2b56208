#include "link/TcpAddress.h"

#include <QHostAddress>

namespace {

constexpr int kSchemeLength = 6; // "tcp://"

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool startsWithScheme(const QString &text, int from)
{
    // mid clamps at the end of the text, so a text shorter than the scheme simply fails the
    // comparison.
    return QStringView(text)
               .mid(from, kSchemeLength)
               .compare(QLatin1String(TcpAddress::kScheme), Qt::CaseInsensitive) == 0;
}

// A host name as a resolver takes it: no spaces, no control characters, no path.
bool isPlainHostName(const QString &host)
{
    for (const QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('/') ||
            c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('@'))
            return false;
    }
    return true;
}

} // namespace

bool TcpAddress::isTcpName(const QString &name)
{
    return startsWithScheme(name, 0);
}

TcpAddress TcpAddress::invalid(const QString &error)
{
    TcpAddress address;
    address.m_error = error;
    return address;
}

TcpAddress TcpAddress::parse(const QString &name)
{
    const QString usage = QStringLiteral("write tcp://HOST:PORT, or tcp://[IPv6]:PORT");
    if (!isTcpName(name))
        return invalid(QStringLiteral("not a network line (%1)").arg(usage));
    const QString rest = name.mid(kSchemeLength);
    QString host;
    QString portText;
    bool hasPort = false;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return invalid(QStringLiteral("the IPv6 address has no closing bracket (%1)").arg(usage));
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return invalid(
                QStringLiteral("a ':' and the port number must follow the address (%1)").arg(usage));
        hasPort = !after.isEmpty();
        portText = after.mid(1);
        QHostAddress address;
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return invalid(QStringLiteral("\"%1\" is not an IPv6 address").arg(host));
    } else {
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        hasPort = colon >= 0;
        host = hasPort ? rest.left(colon) : rest;
        portText = hasPort ? rest.mid(colon + 1) : QString();
        if (host.contains(QLatin1Char(':')))
            return invalid(QStringLiteral("an IPv6 address goes in brackets (%1)").arg(usage));
    }
    if (host.isEmpty())
        return invalid(QStringLiteral("no host (%1)").arg(usage));
    if (!isPlainHostName(host))
        return invalid(QStringLiteral("\"%1\" is not a host name").arg(host));
    if (!hasPort || portText.isEmpty())
        return invalid(QStringLiteral("no port number (%1)").arg(usage));
    for (const QChar c : portText) {
        if (!isDigit(c))
            return invalid(QStringLiteral("\"%1\" is not a port number").arg(portText));
    }
    // Leading zeros are fine; more digits than that cannot be a port.
    QString digits = portText;
    // Examples: "00080" becomes "80" and then 80. "0" stays "0", gives 0 and is refused. "123456"
    // has six digits, so it is set to 0 and refused.
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    const uint value = digits.size() <= 5 ? digits.toUInt() : 0;
    if (value == 0 || value > 65535)
        return invalid(QStringLiteral("port %1 is out of range (1 to 65535)").arg(portText));

    TcpAddress address;
    address.m_host = host.toLower();
    address.m_port = static_cast<quint16>(value);
    return address;
}

QString TcpAddress::name() const
{
    if (!isValid())
        return QString();
    const QString host = m_host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(m_host) : m_host;
    return QStringLiteral("%1%2:%3").arg(QLatin1String(kScheme), host).arg(m_port);
}

int TcpAddress::entryLength(const QString &list, int from)
{
    const int size = static_cast<int>(list.size());
    // The distance from the entry's start to the first ':' at or after position, or to the end of
    // the list.
    const auto toNextColon = [&](int position) {
        const int colon = list.indexOf(QLatin1Char(':'), position);
        return (colon < 0 ? size : colon) - from;
    };
    if (!startsWithScheme(list, from))
        return toNextColon(from);
    int position = from + kSchemeLength;
    if (position < size && list.at(position) == QLatin1Char('[')) {
        const int close = list.indexOf(QLatin1Char(']'), position);
        // Without a closing bracket, the rest of the list is one entry, left for parse to refuse.
        if (close < 0)
            return size - from;
        position = close + 1;
    } else {
        // Without brackets, the first ':' after the scheme ends the host.
        const int colon = list.indexOf(QLatin1Char(':'), position);
        if (colon < 0)
            return size - from;
        position = colon;
    }
    // The port: a ':' and digits. Without digits the ':' separates the next entry.
    if (position + 1 < size && list.at(position) == QLatin1Char(':') && isDigit(list.at(position + 1))) {
        ++position;
        while (position < size && isDigit(list.at(position)))
            ++position;
    }
    return toNextColon(position);
}
