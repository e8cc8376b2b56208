#pragma once

#include <QByteArray>
#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/ScopedVariable.h"

// Every entry of a folder, hidden ones included, so that a test sees anything left there.
inline QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Points the temporary folder (TMPDIR; TMP on Windows) at a fresh folder of its own for as long as
// it lives, so a test can watch what the code under test leaves there.
class TempFolder
{
public:
#ifdef Q_OS_WIN
    static constexpr const char *kVariable = "TMP";
#else
    static constexpr const char *kVariable = "TMPDIR";
#endif

    TempFolder() : m_variable(kVariable, m_dir.path().toLocal8Bit()) {}
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    bool isValid() const
    {
        return m_dir.isValid();
    }
    QString path() const
    {
        return m_dir.path();
    }
    QStringList entries() const
    {
        return folderEntries(m_dir.path());
    }
    // The entries besides the private files of images still held. Elsewhere such a file has no
    // name at all; on Windows it keeps one (zoviz-image-*.tmp) until its image lets go of it, and
    // nobody else can open it meanwhile.
    QStringList entriesBesideHeldImages() const
    {
        QStringList entries = folderEntries(m_dir.path());
#ifdef Q_OS_WIN
        static const QRegularExpression held(QStringLiteral("^zoviz-image-[0-9a-f]+\\.tmp$"));
        entries.removeIf([](const QString &name) { return held.match(name).hasMatch(); });
#endif
        return entries;
    }

private:
    QTemporaryDir m_dir; // made before the variable points at it
    ScopedVariable m_variable;
};
