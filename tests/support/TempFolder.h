#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Every entry of a folder, hidden ones included, so that a test sees anything left there.
inline QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Points the temporary folder (TMPDIR) at a fresh folder of its own for as long as it lives, so a
// test can watch what the code under test leaves there.
class TempFolder
{
public:
    TempFolder() : m_wasSet(qEnvironmentVariableIsSet("TMPDIR")), m_saved(qgetenv("TMPDIR"))
    {
        if (m_dir.isValid())
            qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    ~TempFolder()
    {
        if (m_wasSet)
            qputenv("TMPDIR", m_saved);
        else
            qunsetenv("TMPDIR");
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QStringList entries() const { return folderEntries(m_dir.path()); }

private:
    QTemporaryDir m_dir;
    bool m_wasSet;
    QByteArray m_saved;
};
