/*
 * Loads each distinct image path of the jobs once and keeps the loaded image and its MD5 in a map
 * keyed by path. size() and md5() answer from that map, and copyFor() hands each caller a
 * duplicate of the loaded image.
 */
#include "station/StationImages.h"

#include "files/PathText.h"
#include "firmware/FirmwareImage.h"
#include "firmware/PrivateImage.h"

StationImages::StationImages() = default;
StationImages::~StationImages() = default;

bool StationImages::load(const std::vector<FlashJob> &jobs, QString *error)
{
    for (const FlashJob &job : jobs) {
        // A path shared by several jobs is loaded only once.
        if (contains(job.imagePath))
            continue;
        QString reason;
        std::unique_ptr<PrivateImage> image = FirmwareImage::load(job.imagePath, &reason);
        // A failed load and an empty MD5 both end here, with the reason set by the step that
        // failed.
        const QByteArray md5 = image != nullptr ? image->md5(&reason) : QByteArray();
        if (md5.isEmpty()) {
            *error = PathText::withReason(job.imagePath, reason);
            if (!job.where.isEmpty())
                *error = QStringLiteral("%1 (plan %2)").arg(*error, job.where);
            return false;
        }
        m_images[job.imagePath] = Loaded{std::move(image), md5};
    }
    return true;
}

quint64 StationImages::size(const QString &path) const
{
    const auto found = m_images.find(path);
    // An unknown path gives 0 here and an empty array from md5(), not an error.
    return found != m_images.end() ? static_cast<quint64>(found->second.image->size()) : 0;
}

QByteArray StationImages::md5(const QString &path) const
{
    const auto found = m_images.find(path);
    return found != m_images.end() ? found->second.md5 : QByteArray();
}

std::unique_ptr<PrivateImage> StationImages::copyFor(const QString &path, QString *error) const
{
    const auto found = m_images.find(path);
    if (found == m_images.end()) {
        *error = QStringLiteral("the image was not loaded");
        return nullptr;
    }
    // Each caller gets what duplicate() returns, with its reason when it fails.
    return found->second.image->duplicate(error);
}
