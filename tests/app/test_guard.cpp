// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_fixture.h"

#include "base/error.h"

#include <QCheckBox>

namespace pelmora::testing {
namespace {

class DefaultHandler : public ::testing::Test {
protected:
    ScriptedInteraction interaction;
    Guard guard{interaction};
};

TEST_F(DefaultHandler, ShowsTheErrorTextOnceAndLetsNothingThrough)
{
    guard.run([] { throw Error("Range check error"); });
    guard.run([] { throw 42; });
    guard.run([] {});
    EXPECT_EQ(interaction.errors, (std::vector<QString>{"Range check error", "Unknown error"}));
    EXPECT_FALSE(guard.running());
}

TEST_F(DefaultHandler, CommandEndedEndsTheHandlerSilently)
{
    guard.run([] { throw CommandEnded(); });
    EXPECT_TRUE(interaction.errors.empty());
}

// A box's handler that fails when code ticks the box: the error reaches the
// code that ticked it, which stops there; the box is shown once.
TEST_F(DefaultHandler, ErrorOfAHandlerRunByAStateChangeStopsTheChanger)
{
    QCheckBox box;
    QObject::connect(&box, &QCheckBox::toggled, [this](bool) {
        guard.run([] { throw Error("Integer overflow"); });
    });
    bool reachedAfterChange = false;
    guard.run([&] {
        guard.change([&] { box.setChecked(true); });
        reachedAfterChange = true;
    });
    EXPECT_TRUE(box.isChecked());
    EXPECT_FALSE(reachedAfterChange);
    EXPECT_EQ(interaction.errors, std::vector<QString>{"Integer overflow"});

    // A change made outside change() still gets its error reported once.
    interaction.errors.clear();
    guard.run([&] { box.setChecked(false); });
    EXPECT_EQ(interaction.errors, std::vector<QString>{"Integer overflow"});

    // The user's own click runs the handler as an event of its own.
    interaction.errors.clear();
    box.click();
    EXPECT_EQ(interaction.errors, std::vector<QString>{"Integer overflow"});
}

} // namespace
} // namespace pelmora::testing
