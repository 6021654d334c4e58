// SPDX-License-Identifier: GPL-3.0-or-later
// The committed examples/ pictures read as the descriptions they were drawn from.
#include "example_pairs.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace pelmora::test {
namespace {

// Runs the reader on both pictures of each example pair and compares its JSON with the
// description: the pair, the price text, the two scales and, field by field through
// kProfileFields, the profiles computed from the described trades and orders.
TEST(Examples, ReadAsDrawn)
{
    const auto pairs = examplePairs();
    // Without the fixed count an empty list would skip the loop and pass.
    ASSERT_EQ(pairs.size(), 5u);
    for (const ExamplePair& e : pairs) {
        // Adds the pair to failure messages from inside the loop.
        SCOPED_TRACE(std::string(e.pair->text));
        const std::string root = PELMORA_EXAMPLES;
        const ProgramResult r =
            runReader({"--pair", std::string(e.pair->code), root + e.pair->tradesPath(), root + e.pair->ordersPath()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j.at("pair"), std::string(e.pair->text));
        EXPECT_EQ(j.at("currentPriceText"), e.currentPriceText);
        EXPECT_EQ(j.at("scaleTrades"), e.scaleTrades);
        EXPECT_EQ(j.at("scaleOrders"), e.scaleOrders);
        const ProfileSet want = expectedProfiles(e.trades, e.orders);
        for (const ProfileField& f : kProfileFields)
            EXPECT_EQ(j.at("profiles").at(f.name), nlohmann::json(want.*f.member)) << f.name;
    }
}

} // namespace
} // namespace pelmora::test
