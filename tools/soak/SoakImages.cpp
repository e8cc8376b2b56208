/*
 * Draws each image's size and kind in turn from one generator seeded once. Its bytes come from a
 * second generator seeded with the seed and the image's number, so a given image's bytes depend
 * only on those two values. Each image is written as image.bin in the folder, and an encrypted one
 * is then made into image.bin.enc beside it.
 */
#include "SoakImages.h"

#include <QDir>

#include "files/OutputFile.h"
#include "firmware/CryptographicFileMgr.h"
#include "firmware/EncFileFormat.h"

SoakImages::SoakImages(uint32_t seed, const QString &folder) : m_seed(seed), m_folder(folder), m_draws(seed)
{
}

bool SoakImages::next(Image *image, QString *error)
{
    ++m_count;
    // The size is uniform from 1 to kMaxSize inclusive. The image is encrypted when a draw from 0
    // to 4 gives 0, so one in five on average.
    const int size = std::uniform_int_distribution<int>(1, kMaxSize)(m_draws);
    image->encrypted = std::uniform_int_distribution<int>(0, kEncryptedOneIn - 1)(m_draws) == 0;

    std::seed_seq seed{m_seed, static_cast<uint32_t>(m_count)};
    std::mt19937 bytes(seed);
    image->bytes.resize(size);
    for (char &byte : image->bytes)
        byte = static_cast<char>(bytes() & 0xFFu);

    const QString bin = QDir(m_folder).filePath(QStringLiteral("image.bin"));
    if (!OutputFile::writeWhole(bin, image->bytes, error))
        return false;
    image->path = bin;
    if (!image->encrypted)
        return true;
    CryptographicFileMgr encryption;
    if (!encryption.encrypt(bin, 0, 0, 0, EncFileFormat::kTypeAes128Cbc)) {
        *error = QStringLiteral("%1.enc cannot be made: %2").arg(bin, encryption.lastError());
        return false;
    }
    // The window is given the .enc file, while bytes still holds the plain image the controller
    // must end up with.
    image->path = bin + QStringLiteral(".enc");
    return true;
}
