#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "station/FlashPlan.h"

class PrivateImage;

// The images of a station, each loaded and checked once by the core's image loader before any
// line starts: a broken file stops the whole station before a byte is sent. Each line then
// sends its own private copy of the same bytes.
class StationImages
{
public:
    StationImages();
    ~StationImages();

    // Loads every image the jobs name. False with "path: reason" for the first that fails.
    bool load(const std::vector<FlashJob> &jobs, QString *error);

    bool contains(const QString &path) const { return m_images.count(path) != 0; }
    quint64 size(const QString &path) const;
    QByteArray md5(const QString &path) const;
    // A private copy of a loaded image for one line; null with a reason when none can be made.
    std::unique_ptr<PrivateImage> copyFor(const QString &path, QString *error) const;

private:
    struct Loaded
    {
        std::unique_ptr<PrivateImage> image;
        QByteArray md5;
    };
    std::map<QString, Loaded> m_images;
};
