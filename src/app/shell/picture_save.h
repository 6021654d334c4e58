// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Saving a drawn chart as a PNG file: the main chart's, the Timeline's and the Study's.
#include <QImage>
#include <QString>

#include <functional>

namespace pelmora {

inline constexpr const char* kSavingFailed = "saving failed";

// Writes beside the target and renames at the end, so a failed save leaves
// an earlier file of that name as it was. Raises on failure, naming the
// file and the system's reason.
void SavePng(const QImage& image, const QString& target);

class Interaction;
struct FileDialogState;
// Asks for a file name in `dialog` and saves what `draw` gives under it with
// ".png" appended, also to a name that ends in ".png" already; a cancel
// saves nothing, not even under the name chosen last. Failures as RunSave's.
void SavePictureAs(Interaction& interaction, FileDialogState& dialog, const std::function<QImage()>& draw);

// Runs a save; any failure shows the box "saving failed", the file and the
// reason below that first line, and goes no further.
void RunSave(Interaction& interaction, const std::function<void()>& save);

} // namespace pelmora
