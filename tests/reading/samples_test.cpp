// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "base/numbers.h"
#include "reading/pair_reading.h"
#include "base/pairs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace pelmora {
namespace {

// Reads each named sample folder's two pictures as a pair and checks the result against the
// expected.json beside them. That file gives the pair kind, then either the exact error text or
// the scales, price and profiles the reading must yield. One parameterised test serves all
// folders, so a further sample needs only its folder and its name in the list.
const std::string kPictures = std::string(PELMORA_TEST_DATA) + "/pictures/";

class SamplePairs : public ::testing::TestWithParam<std::string> {};

TEST_P(SamplePairs, ReadAsExpected)
{
    const std::string dir = kPictures + GetParam() + "/";
    std::ifstream in(dir + "expected.json");
    ASSERT_TRUE(in) << dir;
    const nlohmann::json want = nlohmann::json::parse(in);
    const auto kind = want.at("PairKind").get<std::int16_t>();

    if (want.contains("error")) {
        try {
            readPicturePair(dir + "trades.png", dir + "orders.png", kind);
            // Reached only when the reading succeeds. FAIL returns from the test instead of
            // throwing, so the handler below sees just what readPicturePair throws.
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), want.at("error").get<std::string>());
        }
        return;
    }
    const PairReading r = readPicturePair(dir + "trades.png", dir + "orders.png", kind);
    EXPECT_EQ(r.pairKind, kind);
    EXPECT_EQ(r.scaleTrades, want.at("scaleTrades").get<std::int32_t>());
    EXPECT_EQ(r.scaleOrders, want.at("scaleOrders").get<std::int32_t>());
    EXPECT_DOUBLE_EQ(r.currentPrice, want.at("currentPrice").get<double>());
    EXPECT_EQ(formatPrice(r.currentPrice, kind, FormatSettings{}), want.at("currentPriceText").get<std::string>());
    // Whole arrays are compared, element 0 included.
    for (const ProfileField& f : kProfileFields)
        EXPECT_EQ(nlohmann::json(r.profiles.*f.member), want.at("profiles").at(f.name)) << f.name;
}

INSTANTIATE_TEST_SUITE_P(Pictures, SamplePairs,
                         ::testing::Values("eurusd_basic", "usdjpy_basic", "grey_runs", "missing_axis_labels"));

} // namespace
} // namespace pelmora
