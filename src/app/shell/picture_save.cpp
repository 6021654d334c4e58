// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/picture_save.h"
#include "app/shell/qt_base.h"

#include "base/error.h"
#include "app/shell/interaction.h"
#include "base/write_target.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <exception>

namespace pelmora {

namespace {

// Over a writable file in a folder that takes no new files there is no
// room for a file beside it: write in place, and put the earlier bytes back
// if that fails.
void OverwriteInPlace(const QByteArray& png, const QString& target)
{
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite))
        throw Error("Cannot write " + quotedFileName(corePath(target)) + ": " +
                    file.errorString().toStdString());
    const QByteArray earlier = file.readAll();
    const auto write = [&file](const QByteArray& bytes) {
        return file.seek(0) && file.write(bytes) == bytes.size() && file.resize(bytes.size()) && file.flush();
    };
    if (write(png))
        return;
    const std::string error = file.errorString().toStdString();
    write(earlier);
    throw Error("Cannot write " + quotedFileName(corePath(target)) + ": " + error);
}

} // namespace

void SavePng(const QImage& image, const QString& chosen)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            throw Error("Cannot encode the chart picture");
    }
    // A device, a FIFO or a folder under that name is refused; a link is
    // written through and stays a link; an earlier file keeps its permissions.
    const std::string name = corePath(chosen);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(png.constData());
    const WriteFailure failure = WriteFileReplacing(name, {bytes, static_cast<std::size_t>(png.size())});
    if (!failure.failed())
        return;
    if (failure.diskFull)
        throw Error(failure.text);
    const WriteTarget target = ResolveWriteTarget(name);
    const QString path = qtPath(target.path);
    const QFileInfo existing(path);
    if (target.problem.empty() && existing.isFile() && existing.isWritable() &&
        !QFileInfo(existing.absolutePath()).isWritable()) {
        OverwriteInPlace(png, path);
        return;
    }
    throw Error("Cannot write " + quotedFileName(name) + ": " + failure.reason);
}

void SavePictureAs(Interaction& interaction, FileDialogState& dialog, const std::function<QImage()>& draw)
{
    RunSave(interaction, [&] {
        if (!interaction.askSaveFile(dialog) || dialog.fileName.isEmpty())
            return;
        const QString target = dialog.fileName + ".png";
        SavePng(draw(), target);
    });
}

void RunSave(Interaction& interaction, const std::function<void()>& save)
{
    try {
        save();
    } catch (const std::exception& e) {
        interaction.showFailure(kSavingFailed, QString::fromUtf8(e.what()));
    } catch (...) {
        interaction.showError(kSavingFailed);
    }
}

} // namespace pelmora
