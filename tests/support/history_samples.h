// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Snapshots for history tests: the sample pairs of tests/data, and variants
// of their pictures that hold other bytes but read the same.
#include "history/store/history_store.h"
#include "history/store/snapshot.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace pelmora::test {

// The file as it is: tests/data/pictures/<sample>/<file>.
PngBytes samplePng(const std::string& sample, const std::string& file);

// The picture encoded again with a text chunk naming `n`: other bytes, the
// same pixels.
PngBytes pngVariant(const PngBytes& png, int n);

// The sample pair read as `kind`, taken at `takenAt`; variant 0 is the pair
// as it lies on disk, any other number both pictures' pngVariant.
Snapshot sampleSnapshot(const std::string& sample, std::int16_t kind, std::int64_t takenAt, int variant = 0);

// A history whose answer is known: EUR/USD every 20 minutes from `from`,
// the long share going round 40..80, and the price 4 hours later 10 pips
// lower after a long share above 60 and 10 pips higher after the others.
// Snapshots without pictures worth reading: only the figures count.
void storeCrowdedLongHistory(HistoryStore& store, std::int64_t from, int snapshots);

// A new folder under the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace pelmora::test
