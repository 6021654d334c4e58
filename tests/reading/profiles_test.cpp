// SPDX-License-Identifier: GPL-3.0-or-later
#include "example_pairs.h"
#include "picture_builder.h"
#include "reading/profiles.h"
#include "reading/row_marks.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using test::kSellColour;

struct Run {
    int from, to;
    Colour colour;
};

void paint(Picture& p, int x, const std::vector<Run>& runs)
{
    for (const Run& r : runs)
        for (int y = r.from; y <= r.to; ++y)
            p.setPixel(x, y, r.colour);
}

struct BandCase {
    std::string name;
    std::vector<Run> column;  // painted on a white picture
    int upper;
    int lower;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class BandLimits : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandLimits, UpperAndLowerValues)
{
    const BandCase& c = GetParam();
    constexpr int x = 300;
    Picture p(511, 256);
    paint(p, x, c.column);
    EXPECT_EQ(120 - FindBarEdge(p, clOlive, x, kUpperFirstRow, kUpperLastRow), c.upper);
    EXPECT_EQ(FindBarEdge(p, clWhite, x, kLowerFirstRow, kLowerLastRow) - 121, c.lower);
}

const Colour red = kSellColour;

INSTANTIATE_TEST_SUITE_P(
    Table, BandLimits,
    ::testing::Values(
        BandCase{"OliveOnRow45", {{30, 119, clOlive}, {120, 120, red}}, 75, 0},
        BandCase{"OliveAboveTheBandOnly", {{30, 44, clOlive}, {120, 120, red}}, 0, 0},
        BandCase{"OliveFirstOnRow120", {{120, 120, clOlive}}, 0, 0},
        BandCase{"NoOlive", {{120, 120, red}}, 0, 0},
        BandCase{"Row120White", {{100, 119, clOlive}}, 20, -1},
        BandCase{"FirstWhite121", {{120, 120, red}}, 0, 0},
        BandCase{"FirstWhite196", {{120, 195, red}}, 0, 75},
        BandCase{"NoWhiteRow198White", {{120, 196, red}}, 0, 76},
        BandCase{"NoWhiteRow198Coloured", {{120, 198, red}}, 0, 0},
        // Row 197 is never read, whatever its colour.
        BandCase{"Row197ColouredRow198White", {{120, 197, red}}, 0, 76},
        BandCase{"Row197WhiteRow198Coloured", {{120, 196, red}, {198, 198, red}}, 0, 0},
        BandCase{"OliveInLowerBandIsNotWhite", {{120, 150, clOlive}}, 0, 30},
        BandCase{"BlackIsNotWhite", {{120, 130, clBlack}}, 0, 10}),
    [](const auto& tc) { return tc.param.name; });

// A grey pixel counts as the wanted colour only when its left neighbour has it,
// and is then repainted with that colour.
TEST(GreyRule, LeftNeighbourDecides)
{
    struct Case {
        std::string name;
        Colour neighbour;
        int upper;
        Colour greyBecomes;
    };
    const std::vector<Case> cases = {
        {"OliveNeighbour", clOlive, 30, clOlive},
        {"WhiteNeighbour", clWhite, 10, clGray},
        {"GreyNeighbour", clGray, 10, clGray},
        {"RedNeighbour", kSellColour, 10, clGray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p(511, 256);
        p.setPixel(299, 90, c.neighbour);
        paint(p, 300, {{90, 90, clGray}, {110, 119, clOlive}});
        EXPECT_EQ(120 - FindBarEdge(p, clOlive, 300, 45, 120), c.upper);
        EXPECT_EQ(p.pixel(300, 90), c.greyBecomes);
    }
}

TEST(GreyRule, GreyColumnTakesItsNeighboursValues)
{
    // Neighbour: upper bar 30, lower bar 20; the column itself grey from 45 to 196.
    Picture p(511, 256);
    paint(p, 299, {{90, 119, clOlive}, {120, 120, test::kMiddleColour}, {121, 140, kSellColour}});
    paint(p, 300, {{45, 196, clGray}});
    EXPECT_EQ(120 - FindBarEdge(p, clOlive, 300, 45, 120), 30);
    EXPECT_EQ(FindBarEdge(p, clWhite, 300, 120, 196) - 121, 20);
    EXPECT_EQ(p.pixel(300, 90), clOlive);
    EXPECT_EQ(p.pixel(300, 141), clWhite);
    EXPECT_EQ(p.pixel(300, 89), clGray);
    EXPECT_EQ(p.pixel(300, 142), clGray);
}

// A run of grey pixels beside a bar edge: in the right half each repaint is the
// next column's left neighbour, so one reading takes the whole run up; in the
// left half the neighbour is read later, so each reading takes up one more.
struct GreyRunCase {
    std::string name;
    bool upperBand;
};

void PrintTo(const GreyRunCase& c, std::ostream* os) { *os << c.name; }

class GreyRuns : public ::testing::TestWithParam<GreyRunCase> {
protected:
    static constexpr int kBar = 20;  // value of the bar beside the run
    static constexpr int kRun = 4;   // grey columns

    int edgeRow() const { return GetParam().upperBand ? 120 - kBar : 121 + kBar; }

    // Value of a grey-run column when its grey is not taken up.
    int untaken() const { return GetParam().upperBand ? 0 : 76; }

    // The bar in column `bar`, the grey run in columns first..first+kRun-1.
    void draw(Picture& p, int bar, int first) const
    {
        if (GetParam().upperBand) {
            paint(p, bar, {{120 - kBar, 119, clOlive}});
            for (int x = first; x < first + kRun; ++x)
                paint(p, x, {{edgeRow(), edgeRow(), clGray}});
        } else {
            paint(p, bar, {{120, 120 + kBar, kSellColour}});
            for (int x = first; x < first + kRun; ++x)
                paint(p, x, {{120, 196, kSellColour}, {edgeRow(), edgeRow(), clGray}});
        }
    }

    static const Profile& right(const ProfileSet& s, bool upper) { return upper ? s.TradeBuyAbove : s.TradeSellAbove; }
    static const Profile& left(const ProfileSet& s, bool upper) { return upper ? s.TradeBuyBelow : s.TradeSellBelow; }
};

TEST_P(GreyRuns, RightHalfInOneReading)
{
    Picture trades(511, 256), orders(511, 256);
    draw(trades, 256, 257);  // i = 1, run i = 2..5
    ProfileSet s;
    ReadProfiles(trades, orders, s);
    for (int i = 1; i <= 1 + kRun; ++i)
        EXPECT_EQ(right(s, GetParam().upperBand)[i], kBar) << i;
}

TEST_P(GreyRuns, LeftHalfOneColumnPerReading)
{
    Picture trades(511, 256), orders(511, 256);
    draw(trades, 250, 251);  // bar at i = 5, run i = 4..1
    const bool upper = GetParam().upperBand;
    for (int reading = 1; reading <= kRun; ++reading) {
        SCOPED_TRACE(reading);
        ProfileSet s;
        ReadProfiles(trades, orders, s);
        EXPECT_EQ(left(s, upper)[5], kBar);
        // Reading n has taken up the columns i = 4 .. 5 - n.
        for (int i = 1; i <= kRun; ++i)
            EXPECT_EQ(left(s, upper)[i], i >= 5 - reading ? kBar : untaken()) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, GreyRuns,
                         ::testing::Values(GreyRunCase{"Upper", true}, GreyRunCase{"Lower", false}),
                         [](const auto& tc) { return tc.param.name; });

TEST(ReadProfiles, EightArraysFromTheirOwnPictureAndSide)
{
    // Each array gets its own value, so a swapped array or side shows.
    Picture trades(511, 256), orders(511, 256);
    test::drawColumn(trades, 255 - 7, 11, 12);
    test::drawColumn(trades, 255 + 7, 13, 14);
    test::drawColumn(orders, 255 - 7, 15, 16);
    test::drawColumn(orders, 255 + 7, 17, 18);
    ProfileSet s;
    ReadProfiles(trades, orders, s);
    EXPECT_EQ(s.TradeBuyBelow[7], 11);
    EXPECT_EQ(s.TradeSellBelow[7], 12);
    EXPECT_EQ(s.TradeBuyAbove[7], 13);
    EXPECT_EQ(s.TradeSellAbove[7], 14);
    EXPECT_EQ(s.OrderBuyBelow[7], 15);
    EXPECT_EQ(s.OrderSellBelow[7], 16);
    EXPECT_EQ(s.OrderBuyAbove[7], 17);
    EXPECT_EQ(s.OrderSellAbove[7], 18);
    EXPECT_EQ(s.TradeSellAbove[6], -1);  // untouched column: row 120 white
}

TEST(ReadProfiles, ElementZeroStaysZero)
{
    // The centre column carries bars and grey, and is never measured.
    Picture trades(511, 256), orders(511, 256);
    for (Picture* p : {&trades, &orders}) {
        test::drawColumn(*p, 254, 40, 30);
        test::drawColumn(*p, 255, 50, 60);
        test::drawColumn(*p, 256, 40, 30);
        p->setPixel(255, 80, clGray);
    }
    ProfileSet s;
    for (int reading = 0; reading < 3; ++reading) {
        ReadProfiles(trades, orders, s);
        for (const ProfileField& f : kProfileFields)
            EXPECT_EQ((s.*f.member)[0], 0) << f.name;
    }
    EXPECT_EQ(s.TradeBuyAbove[1], 40);
}

TEST(ReadProfiles, PictureSmallerThanTheGeometry)
{
    // 300 x 125: columns from 300 on are missing, and so are rows from 125 on.
    Picture trades(300, 125), orders(300, 125);
    paint(trades, 260, {{100, 119, clOlive}});
    paint(trades, 261, {{100, 124, kSellColour}});
    ProfileSet s;
    ReadProfiles(trades, orders, s);
    EXPECT_EQ(s.TradeBuyAbove[5], 20);
    EXPECT_EQ(s.TradeSellAbove[5], -1);  // row 120 white
    EXPECT_EQ(s.TradeSellAbove[6], 0);   // no white, row 198 outside
    for (int i = 45; i < kProfileSize; ++i) {
        EXPECT_EQ(s.TradeBuyAbove[i], 0) << i;
        EXPECT_EQ(s.TradeSellAbove[i], 0) << i;
    }
    Picture none;
    ReadProfiles(none, none, s);
    for (const ProfileField& f : kProfileFields)
        for (int i = 1; i < kProfileSize; ++i)
            ASSERT_EQ((s.*f.member)[i], 0) << f.name << i;
}

// The readings in their defined order, one column after the other.
ProfileSet readInColumnOrder(Picture& trades, Picture& orders)
{
    ProfileSet s;
    const auto upper = [](Picture& p, int x) { return 120 - FindBarEdge(p, clOlive, x, 45, 120); };
    const auto lower = [](Picture& p, int x) { return FindBarEdge(p, clWhite, x, 120, 196) - 121; };
    for (int i = 1; i < kProfileSize; ++i) {
        s.TradeBuyBelow[i] = upper(trades, 255 - i);
        s.TradeSellBelow[i] = lower(trades, 255 - i);
        s.TradeBuyAbove[i] = upper(trades, 255 + i);
        s.TradeSellAbove[i] = lower(trades, 255 + i);
        s.OrderBuyBelow[i] = upper(orders, 255 - i);
        s.OrderSellBelow[i] = lower(orders, 255 - i);
        s.OrderBuyAbove[i] = upper(orders, 255 + i);
        s.OrderSellAbove[i] = lower(orders, 255 + i);
    }
    return s;
}

// Grey runs beside bars in every arrangement, on pictures of the broker size
// and smaller ones: values and repaints are those of the column order, over
// several readings of the same pictures.
TEST(ReadProfiles, SameAsTheColumnOrderOnRandomPictures)
{
    std::mt19937 rng(20261216);
    const Colour colours[] = {clGray, clGray, clGray, clOlive, clWhite, clWhite, kSellColour, clBlack};
    for (int round = 0; round < 60; ++round) {
        const int width = round % 4 == 3 ? 250 + static_cast<int>(rng() % 200) : 511;
        const int height = round % 5 == 4 ? 100 + static_cast<int>(rng() % 120) : 256;
        Picture trades(width, height), orders(width, height);
        for (Picture* p : {&trades, &orders})
            for (int y = 44; y <= 199; ++y)
                for (int x = 74; x <= 436; ++x)
                    p->setPixel(x, y, colours[rng() % std::size(colours)]);
        Picture trades2 = trades, orders2 = orders;
        for (int reading = 0; reading < 3; ++reading) {
            ProfileSet got;
            ReadProfiles(trades, orders, got);
            ASSERT_EQ(got, readInColumnOrder(trades2, orders2)) << round << " " << reading;
            ASSERT_EQ(trades, trades2) << round << " " << reading;
            ASSERT_EQ(orders, orders2) << round << " " << reading;
        }
    }
}

TEST(ReadProfiles, BuilderPicturesReadAsDrawn)
{
    // The example descriptions use every value from -1 to 76 and grey edges.
    for (const test::ExamplePair& e : test::examplePairs()) {
        SCOPED_TRACE(std::string(e.pair->text));
        Picture trades = test::buildPicture(e.trades);
        Picture orders = test::buildPicture(e.orders);
        ProfileSet s;
        ReadProfiles(trades, orders, s);
        EXPECT_EQ(s, test::expectedProfiles(e.trades, e.orders));
    }
}


// Every width the processor has marks the same columns as one pixel at a
// time: rows of the colour, grey and others in random runs, random scans
// going, and the row's last pixel read last of all.
TEST(RowMarks, EveryWidthMarksAsOnePixelAtATime)
{
    std::mt19937 rng(20261216);
    const Colour kinds[] = {clOlive, clGray, clWhite, 0x123456};
    for (int round = 0; round < 200; ++round) {
        // The row ends where the allocation does: a read past it would be caught.
        std::vector<Colour> row(kMarkColumns);
        for (Colour& c : row)
            c = kinds[rng() % 4];
        MarkWords going{};
        for (auto& w : going)
            w = (static_cast<std::uint64_t>(rng()) << 32) | rng();
        if (round % 10 == 0)
            going.fill(~std::uint64_t{0});
        MarkWords expected{};
        const bool anyExpected = MarkRow(MarkWidth::One, row.data(), clOlive, going, expected);
        for (MarkWidth width : {MarkWidth::Four, MarkWidth::Eight, MarkWidth::Sixteen}) {
            if (!HasMarks(width))
                continue;
            MarkWords marked{};
            EXPECT_EQ(MarkRow(width, row.data(), clOlive, going, marked), anyExpected);
            EXPECT_EQ(marked, expected) << "width " << static_cast<int>(width) << ", round " << round;
        }
    }
}

} // namespace
} // namespace pelmora
