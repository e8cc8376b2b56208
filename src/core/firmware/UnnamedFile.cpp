/*
 * Holds the part of UnnamedFile that is the same on every system. writeAt calls writeSomeAt again
 * and again, moving data, length and offset on by each partial count, until every byte is written.
 */
#include "firmware/UnnamedFile.h"

UnnamedFile::~UnnamedFile()
{
    close();
}

bool UnnamedFile::isOpen() const
{
    return m_handle != -1;
}

bool UnnamedFile::writeAt(const char *data, qint64 length, qint64 offset, QString *error)
{
    while (length > 0) {
        const qint64 written = writeSomeAt(data, length, offset, error);
        // A count of zero would loop forever, so it becomes an error.
        if (written <= 0) {
            if (written == 0)
                *error = QStringLiteral("nothing could be written");
            return false;
        }
        data += written;
        length -= written;
        offset += written;
    }
    return true;
}
