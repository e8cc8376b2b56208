#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "files/InputFile.h"
#include "files/NativeFile.h"
#include "files/OutputFile.h"

namespace {

QString cannotRead(const QString &error)
{
    return QStringLiteral("cannot be read: %1").arg(error);
}

QString tooLarge()
{
    return QStringLiteral("is larger than %1").arg(InputFile::sizeText(SettingsFile::kMaxFileSize));
}

// What something that is not a regular file is.
QString kindOf(NativeFile::Kind kind)
{
    switch (kind) {
    case NativeFile::Kind::Folder:
        return QStringLiteral("is a folder");
    case NativeFile::Kind::Fifo:
        return QStringLiteral("is a FIFO");
    case NativeFile::Kind::Device:
        return QStringLiteral("is a device");
    default:
        return QStringLiteral("is not a regular file");
    }
}

// Settings text holds no control characters but tabs and line ends: QSettings writes any other
// escaped.
bool isText(const QByteArray &content)
{
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F)
            return false;
    }
    return true;
}

enum class Parse
{
    Done,
    NotIni,
    NoCopy
};

// QSettings reads and writes INI text through a named file only: a private temporary copy here.
Parse parseIni(const QByteArray &text, QMap<QString, QVariant> *values)
{
    QTemporaryFile copy;
    if (!copy.open() || copy.write(text) != text.size() || !copy.flush())
        return Parse::NoCopy;
    const QSettings ini(copy.fileName(), QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return Parse::NotIni;
    for (const QString &key : ini.allKeys())
        values->insert(key, ini.value(key));
    return Parse::Done;
}

bool composeIni(const QMap<QString, QVariant> &values, QByteArray *text, QString *problem)
{
    // A file of its own in a folder of its own, which QSettings makes: on Windows, QSettings could
    // not write over an (empty) temporary file still held by its QTemporaryFile.
    const QTemporaryDir folder;
    if (!folder.isValid()) {
        *problem = folder.errorString();
        return false;
    }
    const QString copy = folder.filePath(QStringLiteral("app.cfg"));
    {
        QSettings ini(copy, QSettings::IniFormat);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            ini.setValue(value.key(), value.value());
        ini.sync();
        if (ini.status() != QSettings::NoError) {
            *problem = QStringLiteral("the settings text cannot be made");
            return false;
        }
    }
    QFile written(copy);
    if (!written.open(QIODevice::ReadOnly)) {
        *problem = written.errorString();
        return false;
    }
    *text = written.readAll();
    return true;
}

} // namespace

bool SettingsFile::refuse(Found found, const QString &reason)
{
    m_found = found;
    m_values.clear();
    m_error = QStringLiteral("%1 %2").arg(m_path, reason);
    return false;
}

bool SettingsFile::read()
{
    m_found = Found::Nothing;
    m_values.clear();
    m_changed = false;
    m_error.clear();
    const NativeFile::Status status = NativeFile::status(m_path);
    if (status.kind == NativeFile::Kind::Missing)
        return true;
    if (status.kind == NativeFile::Kind::LinkLoop)
        return refuse(Found::Kept, cannotRead(QStringLiteral("too many levels of links")));
    if (status.kind == NativeFile::Kind::Unreachable)
        return refuse(Found::Kept, cannotRead(status.error));
    // Looked at before it is opened: opening a FIFO waits for a writer, and opening a serial
    // device may reset whatever is at its other end.
    if (status.kind != NativeFile::Kind::File)
        return refuse(Found::Kept, kindOf(status.kind));
    QByteArray content;
    QString reason;
    switch (InputFile::load(m_path, kMaxFileSize, &content, &reason)) {
    case InputFile::Outcome::TooLarge:
        return refuse(Found::Replaceable, tooLarge());
    case InputFile::Outcome::NotRead:
        return refuse(Found::Kept, QStringLiteral("cannot be read: %1").arg(reason));
    case InputFile::Outcome::Read:
        break;
    }
    if (!isText(content))
        return refuse(Found::Replaceable, QStringLiteral("holds binary data, not settings"));
    switch (parseIni(content, &m_values)) {
    case Parse::NotIni:
        return refuse(Found::Replaceable, QStringLiteral("is not a settings text"));
    case Parse::NoCopy:
        return refuse(Found::Kept, QStringLiteral("cannot be read: no private copy can be made"));
    case Parse::Done:
        break;
    }
    m_found = Found::Read;
    return true;
}

void SettingsFile::setValue(const QString &key, const QString &value)
{
    const bool notRead = m_found == Found::Replaceable || m_found == Found::Kept;
    const bool same =
        m_values.contains(key) ? m_values.value(key) == QVariant(value) : notRead && value.isEmpty();
    if (same)
        return;
    m_values.insert(key, value);
    m_changed = true;
}

bool SettingsFile::write()
{
    if (!m_changed)
        return true;
    if (m_found == Found::Kept) {
        m_error = QStringLiteral("%1 is not written over, as it could not be read").arg(m_path);
        return false;
    }
    // What is there now need not be what was there at the start.
    const NativeFile::Status status = NativeFile::status(m_path);
    if (status.exists() && status.kind != NativeFile::Kind::File) {
        m_error = QStringLiteral("%1 %2 and is not written over").arg(m_path, kindOf(status.kind));
        return false;
    }
    QString problem;
    QByteArray text;
    if (!composeIni(m_values, &text, &problem)) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, problem);
        return false;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (!OutputFile::writeWhole(m_path, text, &problem)) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, problem);
        return false;
    }
    m_found = Found::Read;
    m_changed = false;
    m_error.clear();
    return true;
}
