#pragma once

#include <QDir>
#include <QString>

// Makes a folder the current one for as long as it lives (a program started meanwhile inherits
// it), then goes back.
class CurrentFolder
{
public:
    explicit CurrentFolder(const QString &path) : m_before(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentFolder() { QDir::setCurrent(m_before); }
    CurrentFolder(const CurrentFolder &) = delete;
    CurrentFolder &operator=(const CurrentFolder &) = delete;

private:
    QString m_before;
};
