/*
 * Drives one TCP connection to a serial device server. open() starts a connect that does not
 * block, under a deadline timer; onConnected starts the settle timer, and onSettled opens the
 * SocketDevice and reports success. fail and loseConnection end an attempt or an open line. Each
 * socket callback first checks m_opening and whether the device is open, so late or doubled
 * signals from a socket already given up have no effect.
 */
#include "link/TcpLine.h"

#include "link/SocketDevice.h"
#include "link/TcpKeepAlive.h"
#include "log/ConsoleLog.h"

namespace {

constexpr int kMaxServerText = 120;

// Maps the socket's error to the reason an open failed; any error not listed here becomes Other.
PortOpenFailure::Reason reasonFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return PortOpenFailure::NoServer;
    case QAbstractSocket::HostNotFoundError:
        return PortOpenFailure::UnknownHost;
    case QAbstractSocket::SocketTimeoutError:
        return PortOpenFailure::NoAnswer;
    case QAbstractSocket::SocketResourceError:
        return PortOpenFailure::OutOfFiles;
    default:
        return PortOpenFailure::Other;
    }
}

} // namespace

TcpLine::TcpLine(const QString &name, QObject *parent)
    : Line(name, parent), m_address(TcpAddress::parse(name)), m_device(new SocketDevice(m_socket, this))
{
    m_deadline.setSingleShot(true);
    m_settle.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &TcpLine::onDeadline);
    connect(&m_settle, &QTimer::timeout, this, &TcpLine::onSettled);
    connect(&m_socket, &QAbstractSocket::connected, this, &TcpLine::onConnected);
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, &TcpLine::onSocketError);
    connect(&m_socket, &QAbstractSocket::disconnected, this, &TcpLine::onDisconnected);
}

TcpLine::~TcpLine()
{
    // The socket's signals are cut first, so that abort() below does not run onDisconnected and
    // emit lost() from a line being destroyed. The device is deleted here so it goes before the
    // member socket it wraps; it is not left for the other children.
    m_socket.disconnect(this);
    m_device->close();
    m_socket.abort();
    delete m_device;
}

QIODevice *TcpLine::device() const
{
    return m_device;
}

bool TcpLine::open()
{
    // A second open() while one is pending or the line is already open does nothing.
    if (m_opening || m_device->isOpen())
        return false;
    if (!m_address.isValid()) {
        setOpenOutcome(PortOpenFailure::BadAddress, m_address.error());
        return false;
    }
    setLossReason(QString());
    m_opening = true;
    // Socket errors can be raised from inside connectToHost(); while m_inOpen is set, fail()
    // records the outcome but sends no openFinished.
    m_inOpen = true;
    m_socket.abort();
    m_deadline.start(kConnectTimeoutMs);
    m_socket.connectToHost(m_address.host(), m_address.port());
    m_inOpen = false;
    // Most outcomes come later; a few (no resources for a socket) come at once.
    return false;
}

void TcpLine::close()
{
    m_deadline.stop();
    m_settle.stop();
    // Clearing m_opening makes a later connected or settle signal from this attempt be ignored.
    m_opening = false;
    setLossReason(QString());
    // What was written a moment ago still goes out; the connection ends at once.
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.flush();
    m_device->close();
    m_socket.abort();
}

void TcpLine::onConnected()
{
    if (!m_opening)
        return;
    m_deadline.stop();
    // Frames are small and each waits for its answer: sent at once, not gathered.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!TcpKeepAlive::apply(m_socket.socketDescriptor()))
        consoleLog(2, "PORT", "%s: a silent server will be noticed late (keep-alive options refused)",
                   qPrintable(name()));
    m_settle.start(kSettleMs);
}

void TcpLine::onSettled()
{
    // The connection may have dropped during the kSettleMs since onConnected.
    if (!m_opening || m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    m_opening = false;
    setOpenOutcome(PortOpenFailure::None);
    m_device->openOnSocket();
    emit openFinished(true);
}

void TcpLine::onDeadline()
{
    // With kConnectTimeoutMs at 5000 the text reads "no answer within 5 s"; the deadline also
    // covers the host lookup.
    if (m_opening)
        fail(PortOpenFailure::NoAnswer,
             QStringLiteral("no answer within %1 s").arg(kConnectTimeoutMs / 1000.0, 0, 'g', 3));
}

void TcpLine::onSocketError(QAbstractSocket::SocketError error)
{
    // The server's close, whether told as an error or as a disconnection, has one road.
    if (error == QAbstractSocket::RemoteHostClosedError)
        onDisconnected();
    else if (m_opening)
        fail(reasonFor(error), m_socket.errorString());
    else if (!m_device->isOpen())
        return;
    else if (error == QAbstractSocket::SocketTimeoutError)
        // What was sent went unacknowledged, or an idle line's probes unanswered (TcpKeepAlive).
        loseConnection(QStringLiteral("the connection went silent"));
    else
        loseConnection(m_socket.errorString());
}

void TcpLine::onDisconnected()
{
    if (m_opening) {
        // Accepted, then closed before it settled: the server serves someone else.
        const QString said = serverText();
        fail(PortOpenFailure::Busy,
             said.isEmpty() ? QStringLiteral("the server closed the connection at once")
                            : QStringLiteral("the server closed the connection at once: \"%1\"").arg(said));
        return;
    }
    // After a loss or close the device is no longer open, so a disconnection that follows an error
    // already handled is ignored.
    if (m_device->isOpen())
        loseConnection(QStringLiteral("the server closed the connection"));
}

void TcpLine::fail(PortOpenFailure::Reason reason, const QString &error)
{
    m_deadline.stop();
    m_settle.stop();
    // m_opening is cleared before abort(), so any signal the abort raises finds nothing to do.
    m_opening = false;
    m_socket.abort();
    setOpenOutcome(reason, error);
    if (!m_inOpen)
        emit openFinished(false);
}

void TcpLine::loseConnection(const QString &reason)
{
    setLossReason(reason);
    consoleLog(3, "PORT", "%s: connection lost: %s", qPrintable(name()), qPrintable(reason));
    // The device closes first (its readers hear of it), then the socket lets go.
    m_device->close();
    m_socket.abort();
    emit lost();
}

QString TcpLine::serverText()
{
    // Reads at most 480 bytes (four times kMaxServerText). For example, "busy\r\n" becomes "busy"
    // once the line ends turn into spaces and simplified() trims them.
    const QByteArray bytes = m_socket.read(4 * kMaxServerText);
    QString text;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '\r' || c == '\n' || c == '\t')
            text += QLatin1Char(' ');
        else if (c >= 0x20 && c < 0x7f)
            text += QLatin1Char(static_cast<char>(c));
        else
            return QString(); // not text: nothing to quote
    }
    text = text.simplified();
    // Longer text is cut to 117 characters plus "...", 120 characters in all.
    if (text.size() > kMaxServerText)
        text = text.left(kMaxServerText - 3) + QStringLiteral("...");
    return text;
}
