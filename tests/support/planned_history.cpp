// SPDX-License-Identifier: GPL-3.0-or-later
#include "planned_history.h"

#include "base/error.h"
#include "example_pairs.h"
#include "cli/grid_output.h"
#include "cli/history_output.h"
#include "base/pairs.h"
#include "picture_builder.h"
#include "png_writer.h"
#include "history/store/snapshot.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pelmora::test {

namespace {

// parsePlan compares the first line with this text as a whole, so changed column names or order
// make a plan unreadable. planCsv writes the same line.
constexpr std::string_view kHeader = "takenAt,pair,price,longShare,buyOrderShare";
constexpr int kWhole = 1000;  // bars of each picture: a share in tenths is its count
constexpr std::int32_t kScaleTrades = 360;
constexpr std::int32_t kScaleOrders = 180;

// "55.3" or "55" as tenths; empty for anything else.
std::optional<int> tenths(std::string_view text)
{
    int whole = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    // from_chars reads "-0" as a plain zero, so a sign is refused by its character and not by the
    // value. Empty text and ".5" fail because no digit comes first.
    if (ec != std::errc() || text.empty() || text[0] == '-' || text[0] == '+')
        return std::nullopt;
    const std::string_view rest(end, static_cast<std::size_t>(text.data() + text.size() - end));
    int decimal = 0;
    if (!rest.empty()) {
        // What follows the whole number must be a point and exactly one digit: "55." and "55.25"
        // are both refused.
        if (rest.size() != 2 || rest[0] != '.' || rest[1] < '0' || rest[1] > '9')
            return std::nullopt;
        decimal = rest[1] - '0';
    }
    // "55.3" gives 55 * 10 + 3 = 553. "100.0" gives 1000 and passes, "100.1" gives 1001 and is
    // refused.
    const int value = whole * 10 + decimal;
    if (whole > 100 || value > kWhole)
        return std::nullopt;
    return value;
}

std::string tenthsText(int value)
{
    return std::to_string(value / 10) + "." + std::to_string(value % 10);
}

// `count` bars of at most `tallest` each, from column 1 on.
Profile bars(int count, int tallest)
{
    // Element 0 stays zero because profiles are read from index 1. Full bars come first and the
    // remainder last: 553 with a tallest of 75 gives seven bars of 75 and one of 28. A count too
    // large for the profile would be cut short silently.
    Profile p{};
    for (std::size_t i = 1; i < p.size() && count > 0; ++i) {
        p[i] = std::min(count, tallest);
        count -= p[i];
    }
    return p;
}

// The row's pair must be one that findPair knows, since its layout is used unchecked. That layout
// goes to both the price and the axis labels, as buildPicture throws on a text that does not fit
// it.
PictureDescription picture(const PlanRow& row, std::int32_t scale, int buyTenths)
{
    const PairInfo* pair = findPair(row.pairKind);
    PictureDescription d;
    d.layout = pair->layout;
    d.currentPrice = priceText(row.priceUnits, pair->layout);
    d.labels = axisLabels(row.priceUnits, scale, pair->layout);
    // Buys below the price, sells above: the shares are all a picture says.
    d.below.buy = bars(buyTenths, 75);
    // The two counts add up to kWhole, so 553 buys leave 447 sells: five bars of 76 and one of 67.
    // The limits 75 and 76 are the largest that drawColumn accepts for a buy and a sell.
    d.above.sell = bars(kWhole - buyTenths, 76);
    return d;
}

// Our own generator, so that a plan is the same with any library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double uniform()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fill a double's precision. Adding a half keeps the result above zero, so
        // the logarithm in normal() stays finite.
        return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
    }
    // Box-Muller transform: two uniform draws make one normal value, and the sine partner is not
    // kept.
    double normal() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }

private:
    std::uint64_t state_;
};

// A persistent standard normal series with the given half-life in steps.
class Persistent {
public:
    // The factor per step is the half-life-th root of a half: about 0.794 for 3 steps, 0.990 for
    // 72. Starting from a normal draw gives the series its full spread from the first value on.
    Persistent(double halfLife, Random& random)
        : phi_(std::pow(0.5, 1 / halfLife))
        , random_(random)
        , value_(random.normal())
    {
    }
    double next()
    {
        // The weights' squares add up to 1, so the variance stays 1 however long the series runs.
        value_ = phi_ * value_ + std::sqrt(1 - phi_ * phi_) * random_.normal();
        return value_;
    }

private:
    double phi_;
    // Shared with the caller and the other series: it must outlive this object, and an added or
    // removed draw anywhere changes all later values of the plan.
    Random& random_;
    double value_;
};

// Centred on 55.0 percent with 12 points per standard deviation: 1.0 gives 670, or 67.0 percent.
// The clamp keeps the share between 1.0 and 99.0 percent, so neither side is ever empty.
int shareTenths(double standard)
{
    return static_cast<int>(std::lround(std::clamp(550 + 120 * standard, 10.0, 990.0)));
}

} // namespace

std::vector<PlanRow> parsePlan(std::string_view csv)
{
    std::vector<PlanRow> rows;
    int lineNumber = 0;
    while (!csv.empty()) {
        const std::size_t end = csv.find('\n');
        std::string_view line = csv.substr(0, end);
        csv.remove_prefix(end == std::string_view::npos ? csv.size() : end + 1);
        // Counted before blank lines are skipped, so error messages name the line as an editor
        // shows it.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (lineNumber == 1) {
            if (line != kHeader)
                throw Error("A plan starts with the line \"" + std::string(kHeader) + "\", not \"" +
                            std::string(line) + "\".");
            continue;
        }
        if (line.empty())
            continue;
        // Throws on every call, so the code after a check can use the value without testing it
        // again.
        const auto fail = [&](const std::string& why) {
            throw Error("Line " + std::to_string(lineNumber) + " of the plan: " + why + ".");
        };
        std::vector<std::string_view> fields;
        // An empty field counts too: a comma at the end of the line adds a fifth or sixth field
        // instead of being ignored.
        for (std::size_t at = 0;;) {
            const std::size_t comma = line.find(',', at);
            fields.push_back(line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
            if (comma == std::string_view::npos)
                break;
            at = comma + 1;
        }
        if (fields.size() != 5)
            fail("it takes 5 fields, not " + std::to_string(fields.size()));
        PlanRow row;
        const std::optional<std::int64_t> at = parseIsoUtc(fields[0]);
        if (!at)
            fail("'" + std::string(fields[0]) + "' is no time as 2009-12-14T10:05:33Z");
        row.takenAt = *at;
        const PairInfo* pair = findPairByName(fields[1]);
        if (!pair)
            fail("'" + std::string(fields[1]) + "' is no pair");
        row.pairKind = pair->kind;
        std::string digits;
        for (const char c : fields[2])
            if (c != '.')
                digits += c;
        // The digits are read without the point, "1.2345" as 12345, then written back and compared
        // with the field. This refuses a misplaced point, missing decimals or leading zeros, which
        // the digits alone would not show.
        int units = 0;
        const auto [end2, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), units);
        if (ec != std::errc() || end2 != digits.data() + digits.size() || units <= 0 ||
            priceText(units, pair->layout) != fields[2])
            fail("'" + std::string(fields[2]) + "' is no price of " + std::string(pair->text) + " with " +
                 std::to_string(pair->priceDecimals) + " decimals");
        row.priceUnits = units;
        const std::optional<int> longs = tenths(fields[3]);
        const std::optional<int> buys = tenths(fields[4]);
        if (!longs || !buys)
            fail("a share is a percent from 0 to 100 with at most one decimal, not '" +
                 std::string(longs ? fields[4] : fields[3]) + "'");
        row.longTenths = *longs;
        row.buyOrderTenths = *buys;
        rows.push_back(row);
    }
    // Only an empty text gets here with no line counted; a header alone is a valid plan without
    // rows.
    if (lineNumber == 0)
        throw Error("The plan is empty: it starts with the line \"" + std::string(kHeader) + "\".");
    return rows;
}

std::string planCsv(const std::vector<PlanRow>& rows)
{
    std::string out = std::string(kHeader) + "\n";
    for (const PlanRow& r : rows)
        out += isoUtc(r.takenAt) + "," + std::string(findPair(r.pairKind)->text) + "," +
               priceText(r.priceUnits, findPair(r.pairKind)->layout) + "," + tenthsText(r.longTenths) + "," +
               tenthsText(r.buyOrderTenths) + "\n";
    return out;
}

int writePlannedHistory(HistoryStore& store, const std::vector<PlanRow>& rows)
{
    PngOptions png;
    png.colourType = PngColourType::Palette;
    int stored = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const PlanRow& row = rows[k];
        // The row's number in a text chunk: rows of the same figures are still two snapshots.
        png.beforeImage = {textChunk("Row", std::to_string(k + 1))};
        const std::string where = "plan row " + std::to_string(k + 1);
        Snapshot s = readSnapshot(encodePng(buildPicture(picture(row, kScaleTrades, row.longTenths)), png),
                                  encodePng(buildPicture(picture(row, kScaleOrders, row.buyOrderTenths)), png),
                                  row.pairKind, {SourceKind::Files, where + " trades", where + " orders"},
                                  row.takenAt);
        // Counts what the store reports as added, so the result can be lower than the number of
        // rows.
        if (store.store(s).added)
            ++stored;
    }
    return stored;
}

std::vector<StudySnapshot> plannedSnapshots(const std::vector<PlanRow>& rows)
{
    std::vector<StudySnapshot> out;
    std::optional<int> previous;
    for (const PlanRow& r : rows) {
        StudySnapshot& s = out.emplace_back();
        s.takenAt = r.takenAt;
        s.pricePips = r.priceUnits;
        // As the signals of the drawn pictures come out: in kStudySignals' order.
        s.values[0] = r.longTenths / 10.0;
        s.values[1] = r.buyOrderTenths / 10.0;
        // Every long below the price and every short above it: none is losing.
        if (r.longTenths > 0)
            s.values[2] = 0.0;
        if (r.longTenths < kWhole)
            s.values[3] = 0.0;
        // The first row has no predecessor and gets no change. Later, 553 after 541 gives 1.2
        // points; subtracting whole tenths first keeps the difference exact until the division.
        if (previous)
            s.values[4] = roundedSignal((r.longTenths - *previous) / 10.0);
        previous = r.longTenths;
    }
    return out;
}

std::vector<PlanRow> makePlan(PlanKind kind, int snapshots, std::uint64_t seed, double strength, double halfLife)
{
    constexpr std::int64_t kStart = 1'260'748'800;  // 2009-12-14T00:00:00Z
    constexpr double kDay = 72;                     // steps of 20 minutes
    Random random(seed);
    // Zero or less picks the default: 3 steps, an hour, for a related plan and 72 steps, a day,
    // for the others.
    if (halfLife <= 0)
        halfLife = kind == PlanKind::Related ? 3 : kDay;
    Persistent signal(halfLife, random);
    Persistent trend(3 * kDay, random);
    std::vector<PlanRow> rows;
    double price = 13'000;

    for (int k = 0; k < snapshots; ++k) {
        PlanRow& row = rows.emplace_back();
        row.takenAt = kStart + 1200 * static_cast<std::int64_t>(k);
        row.pairKind = 1;
        // The price is recorded before this row's step is applied, so a row's share goes with the
        // move to the next row and not with the one that led here.
        row.priceUnits = static_cast<int>(std::lround(price));
        const double s = kind == PlanKind::Independent ? random.normal() : signal.next();
        row.longTenths = shareTenths(s);
        row.buyOrderTenths = shareTenths(random.normal());
        double step = 3 * random.normal();
        if (kind == PlanKind::PersistentUnrelated)
            step += 0.57 * trend.next();
        // With a positive strength a high long share pushes the next price down: strength 2 and a
        // signal of 1 take off 2 units. The signal counts unclamped here, unlike the share in the
        // row.
        if (kind == PlanKind::Related)
            step -= strength * s;

        // Both limits have five digits, which with the point make the six characters that
        // checkText demands of a price.
        price = std::clamp(price + step, 10'500.0, 99'000.0);
    }

    return rows;
}

} // namespace pelmora::test
