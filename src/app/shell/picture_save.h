// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Saving a drawn chart as a PNG file: the main chart's and the Timeline's.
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
// Runs a save; any failure shows the box "saving failed", the file and the
// reason below that first line, and goes no further.
void RunSave(Interaction& interaction, const std::function<void()>& save);

} // namespace pelmora
