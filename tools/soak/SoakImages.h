#pragma once

#include <cstdint>
#include <random>

#include <QByteArray>
#include <QString>

// The images of a soak, the same for the same seed: random bytes of a random size from 1 byte
// to 24 KiB, one in five (at random) given as an .enc file made with the core's encryption, the
// rest as the plain .bin. Each image is written over the one before in the soak's folder: the
// window sends a private copy taken when the upgrade starts.
class SoakImages
{
public:
    static constexpr int kMaxSize = 24 * 1024;
    static constexpr int kEncryptedOneIn = 5;

    struct Image
    {
        QByteArray bytes; // what the controller must hold afterwards
        QString path;     // the file the window is given
        bool encrypted = false;
    };

    SoakImages(uint32_t seed, const QString &folder);

    // The next image, written to its file; false with the reason when it cannot be.
    bool next(Image *image, QString *error);

private:
    uint32_t m_seed;
    QString m_folder;
    int m_count = 0;
    // Sizes and kinds, drawn one after the other; the bytes of image n come from (seed, n).
    std::mt19937 m_draws;
};
