// SPDX-License-Identifier: GPL-3.0-or-later
#include "history_samples.h"

#include "png.h"
#include "png_writer.h"

#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

namespace pelmora::test {

// Sample pictures become snapshots here: samplePng loads the bytes, pngVariant may re-encode them,
// and sampleSnapshot hands both pictures to readSnapshot. ScratchFolder stands apart and gives a
// test a temporary directory that goes when the object does.
PngBytes samplePng(const std::string& sample, const std::string& file)
{
    return readPngFile(std::string(PELMORA_TEST_DATA) + "/pictures/" + sample + "/" + file);
}

PngBytes pngVariant(const PngBytes& png, int n)
{
    PngOptions options;
    options.beforeImage.push_back(textChunk("Variant", std::to_string(n)));
    return encodePng(decodePng(png), options);
}

Snapshot sampleSnapshot(const std::string& sample, std::int16_t kind, std::int64_t takenAt, int variant)
{
    PngBytes trades = samplePng(sample, "trades.png");
    PngBytes orders = samplePng(sample, "orders.png");
    if (variant != 0) {
        trades = pngVariant(trades, variant);
        orders = pngVariant(orders, variant);
    }
    const std::string dir = std::string(PELMORA_TEST_DATA) + "/pictures/" + sample + "/";
    // The source names the files on disk even for a variant, whose bytes differ from theirs.
    return readSnapshot(std::move(trades), std::move(orders), kind,
                        SnapshotSource{SourceKind::Files, dir + "trades.png", dir + "orders.png"}, takenAt);
}

ScratchFolder::ScratchFolder()
{
    // mkdtemp replaces the six X's in place, so the string needs writable storage and afterwards
    // holds the real path.
    std::string name = (std::filesystem::temp_directory_path() / "pelmora_test_XXXXXX").string();
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a folder in " + name);
    path_ = name;
}

ScratchFolder::~ScratchFolder()
{
    // With an error code remove_all reports failure without a filesystem_error, which must not
    // leave a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace pelmora::test
