#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "link/PortInfo.h"
#include "link/PortScanner.h"
#include "support/ScopedVariable.h"

#include <cstdio>

// A temporary folder whose entries, by the names given, are the extra ports (ZOVIZ_EXTRA_PORTS)
// for as long as it lives. Entries are real files and symbolic links, made and replaced the way
// the simulator does it: a new one under a temporary name, renamed over the old one, so a
// replaced entry is always a new file.
class ExtraPortFolder
{
public:
    explicit ExtraPortFolder(const QStringList &names)
        : m_variable(PortScanner::kExtraPortsVariable, listed(m_dir, names).toLocal8Bit())
    {
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A new empty file under name.
    bool makeFile(const QString &name)
    {
        const QString temporary = path(name + QStringLiteral(".new"));
        QFile file(temporary);
        return file.open(QIODevice::WriteOnly) && replace(temporary, name);
    }
    // A new symbolic link under name that leads to the entry target.
    bool link(const QString &name, const QString &target)
    {
        const QString temporary = path(name + QStringLiteral(".new"));
        return QFile::link(path(target), temporary) && replace(temporary, name);
    }
    bool remove(const QString &name) { return QFile::remove(path(name)); }

private:
    static QString listed(const QTemporaryDir &dir, const QStringList &names)
    {
        QStringList paths;
        for (const QString &name : names)
            paths << dir.filePath(name);
        return paths.join(QLatin1Char(':'));
    }
    bool replace(const QString &temporary, const QString &name)
    {
        return std::rename(QFile::encodeName(temporary).constData(),
                           QFile::encodeName(path(name)).constData()) == 0;
    }

    QTemporaryDir m_dir; // made before the variable names its entries
    ScopedVariable m_variable;
};

// What a scan or an enumerator reported, in order: "arrived PATH" and "removed PATH".
class PortEvents
{
public:
    template <typename Source> explicit PortEvents(Source *source)
    {
        QObject::connect(source, &Source::deviceDiscovered, &m_receiver, [this](const PortInfo &info) {
            texts << QStringLiteral("arrived ") + info.portName;
        });
        QObject::connect(source, &Source::deviceRemoved, &m_receiver, [this](const PortInfo &info) {
            texts << QStringLiteral("removed ") + info.portName;
        });
    }

    QStringList texts;

private:
    QObject m_receiver;
};
