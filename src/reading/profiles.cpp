// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/profiles.h"

#include "base/fuzz_tracing.h"
#include "reading/row_marks.h"

#include <algorithm>
#include <bit>


namespace pelmora {

int FindBarEdge(Picture& picture, Colour colour, int x, int firstRow, int lastRow)
{
    int y = firstRow;
    for (; y <= lastRow; ++y) {
        const Colour c = picture.pixel(x, y);
        if (c == clGray) {
            if (picture.pixel(x - 1, y) == colour) {
                picture.setPixel(x, y, colour);
                return y;
            }
        } else if (c == colour) {
            return y;
        }
    }
    // The fall-back rows are fixed, whatever band was scanned.
    if (colour == clWhite && picture.pixel(x, y + 1) != clWhite)
        y = 121;
    if (colour == clOlive)
        y = 120;
    return y;
}

namespace {

std::int32_t upper(Picture& p, int x) { return 120 - FindBarEdge(p, clOlive, x, kUpperFirstRow, kUpperLastRow); }
std::int32_t lower(Picture& p, int x) { return FindBarEdge(p, clWhite, x, kLowerFirstRow, kLowerLastRow) - 121; }

// The readings in their defined order, column by column.
void readColumnByColumn(Picture& trades, Picture& orders, ProfileSet& s)
{
    for (int i = 1; i < kProfileSize; ++i) {
        const int L = kCentreColumn - i;
        const int R = kCentreColumn + i;
        s.TradeBuyBelow[i] = upper(trades, L);
        s.TradeSellBelow[i] = lower(trades, L);
        s.TradeBuyAbove[i] = upper(trades, R);
        s.TradeSellAbove[i] = lower(trades, R);
        s.OrderBuyBelow[i] = upper(orders, L);
        s.OrderSellBelow[i] = lower(orders, L);
        s.OrderBuyAbove[i] = upper(orders, R);
        s.OrderSellAbove[i] = lower(orders, R);
    }
}

// One step of FindBarEdge's scan of column x at row y: the row where the scan
// ends, or -1 when it goes on. `row` is row y when the picture holds every
// pixel the scans read, so that no read needs a bounds check.
[[gnu::always_inline]] inline int scanStep(Picture& p, Colour* row, Colour colour, int x, int y)
{
    const Colour c = row ? row[x] : p.pixel(x, y);
    if (c == clGray) {
        if ((row ? row[x - 1] : p.pixel(x - 1, y)) == colour) {
            if (row)
                row[x] = colour;
            else
                p.setPixel(x, y, colour);
            return y;
        }
    } else if (c == colour) {
        return y;
    }
    return -1;
}

// The scans of one band, side by side over the measured columns and the
// centre between them (x = kFirst + k), for a picture that holds every pixel
// they read. A scan ends only on a grey pixel or one of its colour, so each
// row first marks, four pixels to a compare, the columns with such a pixel
// whose scan goes on, and only marked columns take a step.
class Band {
public:
    static constexpr int kFirst = kCentreColumn - kProfileSize;  // one left of the last left column
    static constexpr int kCount = 2 * kProfileSize;               // a multiple of 4, the lanes of a vector
    static constexpr int kWords = kMarkWords;
    static_assert(kCount == kMarkColumns, "a mark for each column");

    // Scans of `colour`, all going on except those ended[i] says have ended.
    Band(Picture& p, Colour colour, const std::array<int, kProfileSize>& endedLeft,
         const std::array<int, kProfileSize>& endedRight)
        : p_(p), colour_(colour)
    {
        for (int i = 1; i < kProfileSize; ++i) {
            if (endedLeft[i] < 0)
                setGoing(kProfileSize - i);
            if (endedRight[i] < 0)
                setGoing(kProfileSize + i);
        }
    }

    // One row's steps; the rows scans end at go to the two arrays.
    void step(Colour* row, int y, std::array<int, kProfileSize>& endLeft, std::array<int, kProfileSize>& endRight)
    {
        // With few scans left a step of each costs less than marking a row.
        if (goingCount_ == 0)
            return;
        if (goingCount_ <= kFew)
            marked_ = goingBits_;
        else if (!mark(row + kFirst))
            return;
        // Right half left to right, left half right to left: i ascending.
        forMarked<true>(kProfileSize + 1, kCount - 1, [&](int k) {
            end(row, kFirst + k, y, static_cast<std::size_t>(k), endRight[k - kProfileSize]);
        });
        forMarked<false>(1, kProfileSize - 1, [&](int k) {
            end(row, kFirst + k, y, static_cast<std::size_t>(k), endLeft[kProfileSize - k]);
        });
    }

private:
    // Marks the columns whose scan may end in this row; false when there are none.
    bool mark(const Colour* pixels) { return MarkRow(width_, pixels, colour_, goingBits_, marked_); }

    // f(k) for each marked k from first to last, in that order or the reverse.
    template <bool Ascending, typename F>
    void forMarked(int first, int last, F&& f) const
    {
        const int firstWord = first / 64;
        const int lastWord = last / 64;
        for (int n = 0; n <= lastWord - firstWord; ++n) {
            const int word = Ascending ? firstWord + n : lastWord - n;
            std::uint64_t w = marked_[static_cast<std::size_t>(word)];
            while (w != 0) {
                const int bit = Ascending ? std::countr_zero(w) : 63 - std::countl_zero(w);
                w &= ~(std::uint64_t{1} << bit);
                const int k = 64 * word + bit;
                if (k >= first && k <= last)
                    f(k);
            }
        }
    }

    void end(Colour* row, int x, int y, std::size_t k, int& endRow)
    {
        const int e = scanStep(p_, row, colour_, x, y);
        if (e >= 0) {
            endRow = e;
            goingBits_[k / 64] &= ~(std::uint64_t{1} << (k % 64));
            --goingCount_;
        }
    }

    void setGoing(int k)
    {
        goingBits_[static_cast<std::size_t>(k / 64)] |= std::uint64_t{1} << (k % 64);
        ++goingCount_;
    }

    Picture& p_;
    Colour colour_;
    MarkWidth width_ = WidestMarks();
    static constexpr int kFew = 16;
    MarkWords goingBits_{};  // bit k % 64 of word k / 64: scan k goes on
    int goingCount_ = 0;
    MarkWords marked_{};
};

// The scans of one band and half that go on, by i ascending, the order a
// row steps them in: for a picture too small to hold every pixel read.
// A scan of a column the picture lacks reads only kOutside and never ends,
// so it is left out.
struct Going {
    std::array<std::uint8_t, kProfileSize> i{};
    int count = 0;
};

Going goingOf(const std::array<int, kProfileSize>& endRow, int dir, int width)
{
    Going g;
    for (int i = 1; i < kProfileSize; ++i)
        if (endRow[i] < 0 && kCentreColumn + dir * i < width)
            g.i[static_cast<std::size_t>(g.count++)] = static_cast<std::uint8_t>(i);
    return g;
}

// One row's step of every scan that goes on; those that end there leave
// the list, the others keep their order.
void stepRow(Picture& p, Colour colour, int dir, int y, Going& going, std::array<int, kProfileSize>& endRow)
{
    int kept = 0;
    for (int k = 0; k < going.count; ++k) {
        const std::uint8_t i = going.i[static_cast<std::size_t>(k)];
        const int end = scanStep(p, nullptr, colour, kCentreColumn + dir * i, y);
        if (end < 0)
            going.i[static_cast<std::size_t>(kept++)] = i;
        else
            endRow[i] = end;
    }
    going.count = kept;
}

// The rows first..last of one band: each row steps every scan that goes on.
void stepRows(Picture& p, bool holdsAll, Colour colour, int first, int last, std::array<int, kProfileSize>& endLeft,
              std::array<int, kProfileSize>& endRight)
{
    if (holdsAll) {
        Band band(p, colour, endLeft, endRight);
        for (int y = first; y <= last; ++y)
            band.step(p.row(y), y, endLeft, endRight);
        return;
    }
    Going left = goingOf(endLeft, -1, p.width());
    Going right = goingOf(endRight, +1, p.width());
    // Rows below the picture end no scan either.
    const int lastHeld = std::min(last, p.height() - 1);
    for (int y = first; y <= lastHeld && left.count + right.count > 0; ++y) {
        stepRow(p, colour, -1, y, left, endLeft);
        stepRow(p, colour, +1, y, right, endRight);
    }
}

// The same readings of one picture row by row, which walks the pixels in the
// order they lie in memory. Its results and repaints are those of the
// column order, because a scan of column x reads only columns x and x - 1 and
// writes only the pixel where it ends:
// - right half: at each row the columns go left to right, so column x - 1 has
//   done its step at that row (a repaint there included) before column x
//   reads it, as when x - 1 is read first;
// - left half: they go right to left (i = 1, 2, ...), so column x - 1, read
//   after x in the column order, has not yet stepped at that row either;
// - row 120 lies in both bands: each column steps its upper scan, then its
//   lower one, before the next column.
// A scan that has ended takes no more steps.
void readRowByRow(Picture& p, Profile& upperLeft, Profile& lowerLeft, Profile& upperRight, Profile& lowerRight)
{
    static_assert(kUpperLastRow == kLowerFirstRow, "the bands share one row");
    // The row each scan ended at; -1 while it goes on. Index i: columns 255 -/+ i.
    std::array<int, kProfileSize> upL, loL, upR, loR;
    upL.fill(-1);
    loL.fill(-1);
    upR.fill(-1);
    loR.fill(-1);
    const bool holdsAll = p.width() > kCentreColumn + kProfileSize - 1 && p.height() > kLowerLastRow + 2;

    // Above the shared row only upper scans step.
    stepRows(p, holdsAll, clOlive, kUpperFirstRow, kUpperLastRow - 1, upL, upR);
    // The shared row: each column steps its upper scan, then its lower one,
    // before the next column.
    {
        const int y = kLowerFirstRow;
        Colour* row = holdsAll ? p.row(y) : nullptr;
        for (int i = 1; i < kProfileSize; ++i) {
            const int L = kCentreColumn - i;
            const int R = kCentreColumn + i;
            if (upL[i] < 0)
                upL[i] = scanStep(p, row, clOlive, L, y);
            loL[i] = scanStep(p, row, clWhite, L, y);
            if (upR[i] < 0)
                upR[i] = scanStep(p, row, clOlive, R, y);
            loR[i] = scanStep(p, row, clWhite, R, y);
        }
    }
    // Below it only lower scans step.
    stepRows(p, holdsAll, clWhite, kLowerFirstRow + 1, kLowerLastRow, loL, loR);
    // FindBarEdge's fall-backs: an upper scan that found nothing ends at 120;
    // a lower one at 197, or at 121 when row 198 is not white.
    const auto upperValue = [](int y) { return 120 - (y < 0 ? 120 : y); };
    const auto lowerValue = [&p](int y, int x) {
        if (y < 0)
            y = p.pixel(x, kLowerLastRow + 2) != clWhite ? 121 : kLowerLastRow + 1;
        return y - 121;
    };
    for (int i = 1; i < kProfileSize; ++i) {
        upperLeft[i] = upperValue(upL[i]);
        lowerLeft[i] = lowerValue(loL[i], kCentreColumn - i);
        upperRight[i] = upperValue(upR[i]);
        lowerRight[i] = lowerValue(loR[i], kCentreColumn + i);
    }
}

} // namespace

void ReadProfiles(Picture& trades, Picture& orders, ProfileSet& s)
{
    // One picture given as both would see its own repaints between the two.
    if (&trades == &orders) {
        readColumnByColumn(trades, orders, s);
        return;
    }
    readRowByRow(trades, s.TradeBuyBelow, s.TradeSellBelow, s.TradeBuyAbove, s.TradeSellAbove);
    readRowByRow(orders, s.OrderBuyBelow, s.OrderSellBelow, s.OrderBuyAbove, s.OrderSellAbove);
}

} // namespace pelmora
