#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "protocol/FrameDispatcher.h"
#include "protocol/ReceiveBuffer.h"
#include "protocol/SerialCommunication.h"

class QIODevice;
class PrivateImage;

// Drives one firmware upgrade of one controller over an open port, without ever waiting for
// good: the same stop-and-wait exchange as the window's (request, 256-byte chunks, end frame
// with the image's MD5), but every frame has a reply deadline and a bounded number of resends.
//
//   PC                                  controller
//   UPGRADE_REQUEST (size) ----------->             no answer in time: sent again
//                          <----------- ack         refused: the upgrade fails
//   UPGRADE_DATA chunk n   ----------->             no answer in time: sent again
//                          <----------- ack         refused: sent again, within the same bound
//   UPGRADE_END (MD5)      ----------->             no answer in time: sent again
//                          <----------- ack         refused: the upgrade fails
//
// An acknowledgement carries no chunk index, so answers are matched by order: one frame is
// outstanding at a time, and each send of it may bring one answer. After a frame was sent again,
// the first answer decides; the next chunk waits until the other sends are answered too (or their
// deadline passes), so that a late answer to the old chunk is never taken for the new one.
//
// Only answers from the addressed device ID with one of the three upgrade commands count.
// The image is a private copy made before the start (setImage), never a file someone else may
// change meanwhile: what is hashed is what is sent. Everything runs on the caller's event loop.
class UpgradeDriver : public QObject
{
    Q_OBJECT

public:
    enum class Result
    {
        None,      // nothing finished yet
        Succeeded, // the end frame was accepted
        Refused,   // the device refused the request or the end frame, or a chunk too often
        NoAnswer,  // a frame stayed unanswered after its last resend
        Aborted,   // stopped from outside, or the port was closed
    };

    static constexpr int kDefaultReplyTimeoutMs = 2000;
    static constexpr int kDefaultMaxResends = 5;

    explicit UpgradeDriver(QObject *parent = nullptr);
    ~UpgradeDriver() override;

    // How long each frame waits for its answer, and how often one frame may be sent again
    // (after a missing answer or a refused chunk) before the upgrade fails. Set before start.
    void setReplyTimeout(int milliseconds);
    int replyTimeout() const { return m_replyTimeoutMs; }
    void setMaxResends(int count);
    int maxResends() const { return m_maxResends; }

    // The image to send, copied into the driver's private image. False with a reason when it
    // cannot be kept or is too large for the 32-bit size field.
    bool setImage(const QByteArray &image, QString *error = nullptr);
    quint32 imageSize() const { return m_imageSize; }
    // Chunk frames one transfer takes: at least one, an empty image travels as one of zeros.
    quint32 chunkCount() const;
    std::array<uint8_t, 16> imageMd5() const { return m_comm.imageMd5; }

    // Starts the upgrade of device (9, receiverId) over port, which must be open; the port stays
    // the caller's. False, with nothing sent, when no image is set, the port is not open or a
    // transfer is running. The outcome comes as finished().
    bool start(QIODevice *port, uint8_t receiverId);
    // Stops a running transfer; finished(false, reason) follows at once with Result::Aborted.
    void abort(const QString &reason);

    bool isRunning() const { return m_stage != Stage::Idle; }
    Result result() const { return m_result; }
    QString reason() const { return m_reason; }
    uint8_t receiverId() const { return m_comm.receiverId; }
    quint32 chunksAcknowledged() const;
    quint64 bytesAcknowledged() const;
    // Frames sent again in the current or last transfer, and refusals of chunks in it.
    int resendCount() const { return m_resends; }
    int refusalCount() const { return m_totalRefusals; }

signals:
    // After every accepted chunk.
    void progress(quint32 chunksAcknowledged, quint32 chunkCount, quint64 bytesAcknowledged,
                  quint64 imageBytes);
    // Once per start: ok, or false with the reason ("chunk 12 refused 6 times" ...).
    void finished(bool ok, const QString &reason);

private:
    enum class Stage
    {
        Idle,
        Request,
        Data,
        End,
    };

    void onReadyRead();
    void onFrame(const ReceivedFrame &frame);
    void onRequestAck(const uint8_t *payload);
    void onDataAck(const uint8_t *payload);
    void onEndAck(const uint8_t *payload);
    void onReplyTimeout();

    // Sends the frame of the current stage for the first time, or again.
    void sendFirst(Stage stage);
    void sendAgain();
    void sendCurrent();
    // Moves past an accepted chunk: the next chunk, or the end frame.
    void advanceFromChunk();
    // Resends within the bound, or fails with the reason for the last problem.
    void retryOrFail(bool refused);
    QString frameName() const;
    void finish(Result result, const QString &reason);

    SerialCommunication m_comm;
    ReceiveBuffer m_receive;
    FrameDispatcher m_dispatcher;
    ReceiveBuffer::FrameSink m_sink;
    QTimer m_replyTimer;
    QPointer<QIODevice> m_port;
    QMetaObject::Connection m_readConnection;
    QMetaObject::Connection m_closeConnection;
    std::unique_ptr<PrivateImage> m_image;
    quint32 m_imageSize = 0;
    char m_readBlock[4096];

    int m_replyTimeoutMs = kDefaultReplyTimeoutMs;
    int m_maxResends = kDefaultMaxResends;

    Stage m_stage = Stage::Idle;
    Result m_result = Result::None;
    QString m_reason;
    // The outstanding frame: how often it was sent, how many of those sends are unanswered,
    // how often it was refused, and whether an answer accepted it already.
    int m_sends = 0;
    int m_unanswered = 0;
    int m_refusals = 0;
    bool m_accepted = false;
    bool m_refusedSinceSend = false;
    int m_resends = 0;
    int m_totalRefusals = 0;
};
