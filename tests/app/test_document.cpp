// SPDX-License-Identifier: GPL-3.0-or-later
// The document of what the main window shows: what new pictures end, what
// is stored of it, and a snapshot that cannot be shown.
#include "app/document/pair_document.h"
#include "base/error.h"
#include "reading/png.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>

namespace pelmora::testing {
namespace {

// Both pictures come from one folder, so reading a file again through this path gives the very
// bytes that a test stored or displayed before.
std::string sample(const char* file)
{
    return std::string(PELMORA_TEST_DATA) + "/pictures/eurusd_basic/" + file;
}

// Id, time and addresses are set by hand to values that file() never yields: a Download source
// with http addresses here, a Files source with a local path there. A check of the origin
// therefore tells which of the two supplied a picture.
Snapshot storedSnapshot()
{
    Snapshot s;
    s.id = 7;
    s.takenAt = 1260785133;
    s.source = {SourceKind::Download, "http://server/trades.png", "http://server/orders.png"};
    s.reading.pairKind = 1;
    s.reading.currentPrice = 1.2345;
    s.reading.scaleTrades = 25;
    s.reading.scaleOrders = 300;
    s.tradesPng = readPngFile(sample("trades.png"));
    s.ordersPng = readPngFile(sample("orders.png"));
    return s;
}

// Keeps the raw bytes beside the decoded picture, because a snapshot to store needs the bytes as
// they came and not a picture encoded again.
PictureFile file(const char* name)
{
    PictureFile f;
    f.png = readPngFile(sample(name));
    f.picture = decodePng(f.png, name);
    f.origin = {SourceKind::Files, sample(name)};
    return f;
}

TEST(Document, ASnapshotShownIsNotStoredAgainAndEitherNewPictureEndsIt)
{
    // Each side gets its own document, since the first setPicture already ends the snapshot and
    // would leave nothing for the second side to prove.
    for (const PairDocument::Side side : {PairDocument::Side::Trades, PairDocument::Side::Orders}) {
        PairDocument document;
        document.showSnapshot(storedSnapshot());
        EXPECT_EQ(document.pairKind(), 1);
        EXPECT_EQ(document.snapshotId(), 7);
        ASSERT_TRUE(document.snapshotTime());
        EXPECT_EQ(document.snapshotTime()->toSecsSinceEpoch(), 1260785133);
        ASSERT_TRUE(document.reading());
        EXPECT_EQ(document.reading()->row.id, 7);
        EXPECT_EQ(document.reading()->row.currentPrice, 1.2345);
        EXPECT_EQ(document.trades().origin.where, "http://server/trades.png");
        EXPECT_FALSE(document.hasPicturesToStore());

        // Made after showSnapshot, so the one signal counted below belongs to setPicture alone.
        QSignalSpy reading(&document, &PairDocument::readingChanged);
        document.setPicture(side, file(side == PairDocument::Side::Trades ? "trades.png" : "orders.png"));
        EXPECT_FALSE(document.snapshotId());
        EXPECT_FALSE(document.snapshotTime());
        EXPECT_FALSE(document.reading());
        EXPECT_EQ(reading.count(), 1);
        // Both pictures came with their bytes: what stands now is new to the history.
        EXPECT_TRUE(document.hasPicturesToStore());
    }
}

TEST(Document, WhatIsStoredIsThePicturesAsTheyCameWithTheFiguresRead)
{
    PairDocument document;
    EXPECT_FALSE(document.hasPicturesToStore());
    document.setPairKind(1);
    document.setPicture(PairDocument::Side::Trades, file("trades.png"));
    // With only the trades side filled there is nothing to store yet; both sides are needed.
    EXPECT_FALSE(document.hasPicturesToStore());
    document.setPicture(PairDocument::Side::Orders, file("orders.png"));
    document.setScales(25, 300);
    document.setPriceRead(1.2345);
    // Differs from the price read (1.25 against 1.2345), so the stored figure shows which of the
    // two was taken.
    document.setPriceApplied(1.25);
    const Picture ordersBefore = document.orders().picture;

    const Snapshot s = document.snapshotToStore(1260785133);
    EXPECT_EQ(s.takenAt, 1260785133);
    EXPECT_EQ(s.source.kind, SourceKind::Files);
    EXPECT_EQ(s.source.trades, sample("trades.png"));
    EXPECT_EQ(s.source.orders, sample("orders.png"));
    EXPECT_EQ(s.reading.pairKind, 1);
    EXPECT_EQ(s.reading.currentPrice, 1.2345);  // read, not applied
    EXPECT_EQ(s.reading.scaleTrades, 25);
    EXPECT_EQ(s.reading.scaleOrders, 300);
    // Nothing in this test sets profiles, so a set other than the default one must come from
    // snapshotToStore reading the pictures.
    EXPECT_NE(s.reading.profiles, ProfileSet{});
    EXPECT_EQ(s.tradesPng, readPngFile(sample("trades.png")));
    EXPECT_EQ(s.ordersPng, readPngFile(sample("orders.png")));
    // The profiles are read from copies: the pictures shown keep their pixels.
    EXPECT_EQ(document.orders().picture, ordersBefore);
}

TEST(Document, ASnapshotWhosePictureDoesNotDecodeChangesNothing)
{
    PairDocument document;
    // Kind 2, a local trades file and an empty orders side all differ from what the snapshot
    // holds, so a partial takeover shows.
    document.setPairKind(2);
    document.setPicture(PairDocument::Side::Trades, file("trades.png"));
    Snapshot damaged = storedSnapshot();
    // Only the orders picture is cut in half. The trades picture still decodes, so the origin
    // check below fails if it is put in place before the orders picture has been decoded.
    damaged.ordersPng.resize(damaged.ordersPng.size() / 2);
    QSignalSpy pictures(&document, &PairDocument::picturesChanged);
    EXPECT_THROW(document.showSnapshot(damaged), Error);
    EXPECT_EQ(pictures.count(), 0);
    EXPECT_EQ(document.pairKind(), 2);
    EXPECT_EQ(document.trades().origin.where, sample("trades.png"));
    EXPECT_TRUE(document.orders().picture.empty());
    EXPECT_FALSE(document.snapshotId());
}

} // namespace
} // namespace pelmora::testing
