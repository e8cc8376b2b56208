/*
 * Registers one handler per reply command, each with the payload size of its reply type. On each
 * receive signal it appends the port's bytes to the receive buffer, counts them, and lets the
 * buffer hand every complete frame to the dispatcher. The upgrade, data-exchange and parameter
 * replies reach handlers defined elsewhere on this class.
 */
#include "ui/ZodavAzuvidEvudiduvo.h"

#include <QSerialPort>

#include "protocol/CommandCode.h"
#include "protocol/payloads/Acknowledgement.h"
#include "protocol/payloads/MotorCodeReply.h"
#include "protocol/payloads/ParameterRecord.h"
#include "protocol/payloads/RunData.h"
#include "protocol/payloads/VersionInfo.h"
#include "serial/SerialManager.h"

// The controller's side of the receive path: read what the port has, cut frames, route them.

void ZodavAzuvidEvudiduvo::registerReplyHandlers()
{
    m_dispatcher.setHandler(VERSION_CHECK, VersionInfo::kSize,
                            [this](const ReceivedFrame &f) { onVersionReply(f.payload(), f.sender()); });
    // The three upgrade codes share Acknowledgement::kSize. Their handlers get only the payload,
    // while the version handler also receives the sender.
    m_dispatcher.setHandler(UPGRADE_REQUEST, Acknowledgement::kSize,
                            [this](const ReceivedFrame &f) { onUpgradeRequestReply(f.payload()); });
    m_dispatcher.setHandler(UPGRADE_DATA, Acknowledgement::kSize,
                            [this](const ReceivedFrame &f) { onUpgradeDataReply(f.payload()); });
    m_dispatcher.setHandler(UPGRADE_END, Acknowledgement::kSize,
                            [this](const ReceivedFrame &f) { onUpgradeEndReply(f.payload()); });
    m_dispatcher.setHandler(DATA_EXCHANGE, RunData::kSize,
                            [this](const ReceivedFrame &f) { onDataExchangeReply(f.payload()); });
    m_dispatcher.setHandler(PARAMETER_CHECK, ParameterRecord::kSize,
                            [this](const ReceivedFrame &f) { onParameterCheckReply(f.payload()); });
    m_dispatcher.setHandler(PARAMETER_SET, MotorCodeReply::kSize,
                            [this](const ReceivedFrame &f) { onParameterSetReply(f.payload()); });
}

void ZodavAzuvidEvudiduvo::On_PackageRec()
{
    // With no manager or no open port nothing is read, but the buffer is still passed, so frames
    // already buffered are still dispatched.
    QSerialPort *port = m_serialManager != nullptr ? m_serialManager->GetPort() : nullptr;
    if (port != nullptr && port->bytesAvailable() > 0) {
        const QByteArray bytes = port->readAll();
        // Counts every byte read from the port, whether or not it later becomes part of a frame.
        m_receivedBytes += static_cast<quint64>(bytes.size());
        m_receiveBuffer.append(bytes);
    }
    // dispatchFrame runs once for each frame pass yields, and the traffic labels refresh once per
    // call, after all of them.
    m_receiveBuffer.pass([this](const ReceivedFrame &frame) { dispatchFrame(frame); });
    updateTrafficLabels();
}

void ZodavAzuvidEvudiduvo::dispatchFrame(const ReceivedFrame &frame) { m_dispatcher.dispatch(frame); }
