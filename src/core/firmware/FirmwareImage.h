#pragma once

#include <memory>

#include <QString>

#include "firmware/PrivateImage.h"

// The one loader of the image a controller is to receive, for the window and the command-line
// tool alike. The image comes back as a private unnamed copy (PrivateImage): a plain image
// byte for byte, or the decrypted image of an encrypted firmware file. Nothing plain ever sits in
// a named file on the way.
//
// A decrypted image must also match the image MD5 its header carries. The file's own checks
// cannot see a file made with another key: it decrypts to wrong bytes, and a device would take
// them, since the end frame carries the digest of what was sent.
//
// Reasons start in lower case and name no path; the front doors add it.
class FirmwareImage
{
public:
    // ".enc" in any letter case.
    static bool isEncryptedName(const QString &path);

    // The image a controller is to receive from the file at path, as a private unnamed copy:
    // a plain image byte for byte, an encrypted firmware file (by its name) decrypted and checked
    // against the image MD5 its header carries. Null with *reason on failure.
    static std::unique_ptr<PrivateImage> load(const QString &path, QString *reason);

    // The same for a file taken as encrypted whatever its name (zoviz-cli enc decrypt). When the
    // file format itself refuses the file, *formatError (when given) receives its own text, as
    // CryptographicFileMgr::lastError() has it; otherwise it is left empty.
    static std::unique_ptr<PrivateImage> loadEncrypted(const QString &path, QString *reason,
                                                       QString *formatError = nullptr);
};
