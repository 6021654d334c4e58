// SPDX-License-Identifier: GPL-3.0-or-later
#include "history_samples.h"

#include "reading/png.h"
#include "png_writer.h"
#include "test_system.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace pelmora::test {

// Supplies snapshots of two sorts: some read from the sample pictures through readSnapshot, others
// made up from numbers and put straight into a store. A sample's PNGs can be re-encoded with a
// numbered text chunk, so one sample gives snapshots with different bytes. The scratch folder
// lasts as long as its object.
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
    // The source names the sample's files even when the bytes passed on are a variant of them.
    const std::string dir = std::string(PELMORA_TEST_DATA) + "/pictures/" + sample + "/";
    return readSnapshot(std::move(trades), std::move(orders), kind,
                        SnapshotSource{SourceKind::Files, dir + "trades.png", dir + "orders.png"}, takenAt);
}

void storeCrowdedLongHistory(HistoryStore& store, std::int64_t from, int snapshots)
{
    constexpr int kAhead = 12;  // 4 h
    const auto count = static_cast<std::size_t>(snapshots);
    std::vector<int> longs(count);
    std::vector<std::int64_t> pips(count, 12'500);
    // Longs run from 40 to 80, and the price twelve snapshots later falls by 10 units after a
    // value above 60, otherwise rises by 10. So longs[1] = 77 makes pips[13] 12490, a price of
    // 1.2490, while longs[0] = 40 makes pips[12] 12510. The first twelve prices stay at 1.2500.
    for (std::size_t k = 0; k < count; ++k) {
        longs[k] = 40 + static_cast<int>((k * 37) % 41);
        if (k >= kAhead)
            pips[k] = pips[k - kAhead] + (longs[k - kAhead] > 60 ? -10 : 10);
    }
    for (std::size_t k = 0; k < count; ++k) {
        Snapshot s;
        s.takenAt = from + 1200 * static_cast<std::int64_t>(k);
        s.reading.pairKind = 1;
        s.reading.currentPrice = static_cast<double>(pips[k]) / 10'000;
        s.reading.scaleOrders = s.reading.scaleTrades = 180;
        s.reading.profiles.TradeBuyAbove[1] = longs[k];
        s.reading.profiles.TradeSellAbove[1] = 100 - longs[k];
        // Bytes of its own, or the store keeps the first of equal pictures alone.
        for (int shift = 0; shift < 64; shift += 8)
            s.tradesPng.push_back(static_cast<std::uint8_t>(s.takenAt >> shift));
        store.store(s);
    }
}

ScratchFolder::ScratchFolder()
{
    path_ = MakeTemporaryFolder("pelmora_test_");
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace pelmora::test
