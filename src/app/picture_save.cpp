// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_save.h"

#include "error.h"
#include "write_target.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pelmora {

namespace {

// Over a writable file in a folder that takes no new files there is no
// room for a file beside it: write in place, and put the earlier bytes back
// if that fails.
void OverwriteInPlace(const QByteArray& png, const QString& target)
{
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite))
        throw Error(file.errorString().toStdString());
    const QByteArray earlier = file.readAll();
    const auto write = [&file](const QByteArray& bytes) {
        return file.seek(0) && file.write(bytes) == bytes.size() && file.resize(bytes.size()) && file.flush();
    };
    if (write(png))
        return;
    const std::string error = file.errorString().toStdString();
    write(earlier);
    throw Error(error);
}

} // namespace

void SavePng(const QImage& image, const QString& chosen)
{
    // A device, a FIFO or a folder under that name is refused; a link to a
    // file is written through and stays a link.
    const WriteTarget resolved = ResolveWriteTarget(QFile::encodeName(chosen).toStdString());
    if (!resolved.problem.empty())
        throw Error(resolved.problem);
    const QString target = QFile::decodeName(resolved.path.c_str());
    QByteArray png;
    {
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            throw Error("Cannot encode the chart picture");
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        const QFileInfo existing(target);
        if (existing.isFile() && existing.isWritable() && !QFileInfo(existing.absolutePath()).isWritable()) {
            OverwriteInPlace(png, target);
            return;
        }
        throw Error(file.errorString().toStdString());
    }
    if (file.write(png) != png.size() || !file.commit())
        throw Error(file.errorString().toStdString());
}

} // namespace pelmora
