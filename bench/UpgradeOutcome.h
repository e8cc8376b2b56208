#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// What a zoviz-cli upgrade left behind, for a benchmark to check and count.

// The records of its --report file, one per controller; empty when the file cannot be read.
inline QJsonArray reportRecords(const QString &reportPath)
{
    QFile report(reportPath);
    if (!report.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(report.readAll()).object().value(QStringLiteral("records")).toArray();
}

// Whether the file the simulator stored (zoviz-sim --store) holds exactly image.
inline bool storedExactly(const QString &storedPath, const QByteArray &image)
{
    QFile stored(storedPath);
    return stored.open(QIODevice::ReadOnly) && stored.readAll() == image;
}
