// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For window tests against the loopback picture server: an empty working
// folder for the downloaded files, and the example pictures by server path.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <string>

namespace pelmora::testing {

// The whole file; empty when it cannot be read.
inline std::string readFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// The pictures under examples/, by the path the picture server serves them at.
inline std::map<std::string, std::string> examplePictures(const QString& examples)
{
    std::map<std::string, std::string> out;
    const QDir served(examples + "/resources/trastats");
    for (const QString& name : served.entryList({"*.png"}, QDir::Files))
        out["/resources/trastats/" + name.toStdString()] = readFile(served.filePath(name));
    return out;
}

// A new, empty working folder while the object lives; the one before after.
class WorkingFolder {
public:
    WorkingFolder()
        : previous_(QDir::currentPath())
    {
        entered_ = dir_.isValid() && QDir::setCurrent(dir_.path());
    }
    ~WorkingFolder() { QDir::setCurrent(previous_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    bool isValid() const { return entered_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QString previous_;
    QTemporaryDir dir_;
    bool entered_ = false;
};

} // namespace pelmora::testing
