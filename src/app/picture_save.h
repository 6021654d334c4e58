// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Saving a drawn chart as a PNG file: the main chart's and the Timeline's.
#include <QImage>
#include <QString>

namespace pelmora {

inline constexpr const char* kSavingFailed = "saving failed";

// Writes beside the target and renames at the end, so a failed save leaves
// an earlier file of that name as it was. Raises on failure.
void SavePng(const QImage& image, const QString& target);

} // namespace pelmora
