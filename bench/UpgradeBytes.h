#pragma once

#include <cstdint>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "protocol/FrameFormat.h"
#include "protocol/payloads/Acknowledgement.h"
#include "protocol/payloads/ImageChunk.h"
#include "protocol/payloads/UpgradeEnd.h"
#include "protocol/payloads/UpgradeRequest.h"

// What the upgrade benchmarks send and what the line carries for it.

// An image of pseudo-random bytes, the same for a seed on every run.
inline QByteArray benchImage(int size, uint32_t seed)
{
    QByteArray image(size, '\0');
    uint32_t state = seed;
    for (char &c : image) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return image;
}

// Writes benchImage(size, seed) to path for a program to send; the image, or empty when it
// could not be written.
inline QByteArray writeBenchImage(const QString &path, int size, uint32_t seed)
{
    const QByteArray image = benchImage(size, seed);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(image) == image.size() ? image : QByteArray();
}

// Bytes the PC writes and bytes the controller answers in one upgrade without resends.
struct LineBytes
{
    qint64 sent = 0;
    qint64 received = 0;
    qint64 total() const { return sent + received; }
};

inline LineBytes cleanUpgradeBytes(quint32 chunks)
{
    const qint64 overhead = static_cast<qint64>(FrameFormat::kFrameOverhead);
    LineBytes bytes;
    bytes.sent = (overhead + UpgradeRequest::kSize) + chunks * (overhead + ImageChunk::kSize) +
                 (overhead + UpgradeEnd::kSize);
    bytes.received = (chunks + 2) * (overhead + Acknowledgement::kSize);
    return bytes;
}
