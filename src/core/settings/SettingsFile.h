#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// The window's settings file, app.cfg: an INI text of a few values, read once at start and
// written back at the end only when a value changed, so that a run that changes nothing leaves
// the file as it was, byte for byte.
//
// Only a regular file (links followed) of at most kMaxFileSize bytes that holds text is read. A
// folder, a FIFO or a device under that name could block or never end, and a larger or binary
// file is none of ours: it is not read, every value starts empty and errorString() says why. It
// is not written over either while no value changes. When one does, a regular file is replaced
// whole (written beside and renamed over); a folder, FIFO or device, or a file that could not be
// read, stays as it is and the change is not kept.
//
// The file is opened here alone. QSettings, which would open whatever is there and wait on a
// FIFO, only turns the text into values and back, on a private temporary copy.
class SettingsFile
{
public:
    // A real one is a few hundred bytes.
    static constexpr qint64 kMaxFileSize = 64 * 1024;

    explicit SettingsFile(const QString &path) : m_path(path) {}

    QString path() const { return m_path; }

    // True when the file was read, or when nothing is there; false when something is there that
    // is not read, as above.
    bool read();
    // The value under key ("section/name"); invalid when there is none.
    QVariant value(const QString &key) const { return m_values.value(key); }
    // A file that was not read counts as holding empty values: setting one empty is no change.
    void setValue(const QString &key, const QString &value);
    bool isChanged() const { return m_changed; }
    // Writes the values when one changed; true when nothing needed writing.
    bool write();

    QString errorString() const { return m_error; }

private:
    enum class Found
    {
        Nothing,     // no file: made when a value is set
        Read,        // read: written back when a value changes
        Replaceable, // a regular file that is not read: replaced when a value changes
        Kept         // anything else that is not read: never written over
    };

    bool refuse(Found found, const QString &reason);

    QString m_path;
    Found m_found = Found::Nothing;
    QMap<QString, QVariant> m_values;
    bool m_changed = false;
    QString m_error;
};
