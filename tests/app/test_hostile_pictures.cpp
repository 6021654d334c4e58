// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile picture files chosen in the window: each is refused with its
// message while the pictures already loaded stay, and the window goes on.
#include "app_fixture.h"

#include "base/error.h"
#include "reading/png.h"
#include "png_writer.h"
#include "test_system.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <ostream>
#include <string>

namespace pelmora::testing {
namespace {

// One row of the table: make runs inside the test body with that test's own folder, so the table
// holds recipes and no paths. The path it returns answers the trades request, and says is what the
// error box must then show.
struct HostileFile {
    std::string name;
    std::function<QString(const QTemporaryDir&)> make;  // the path to choose
    QString says;  // the error box's text, with %1 for the quoted path
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HostileFile; it names the row when a failure is printed.
void PrintTo(const HostileFile& c, std::ostream* os) { *os << c.name; }

// The name is fixed, so a second call for the same folder would overwrite the first file.
QString written(const QTemporaryDir& dir, const test::Bytes& bytes)
{
    const QString path = dir.filePath("x.png");
    test::writeFile(path.toStdString(), bytes);
    return path;
}

class HostilePictures : public AppFixture, public ::testing::WithParamInterface<HostileFile> {};

TEST_P(HostilePictures, RefusedAndTheBoxesKeepTheirPictures)
{
    const HostileFile& c = GetParam();
    const QString trades = testPicture("eurusd_basic", "trades.png");
    const QString orders = testPicture("eurusd_basic", "orders.png");
    // A first command with two good pictures fills both boxes, so that there is something to lose
    // when the hostile file is chosen.
    interaction.openAnswers.push_back({kTradesTitle, trades});
    interaction.openAnswers.push_back({kOrdersTitle, orders});
    trigger(action("EURUSD1"));
    // The list is not cleared later, so the count of one below holds only if this command reported
    // nothing.
    ASSERT_TRUE(interaction.errors.empty());
    const Picture tradesPicture = document().trades().picture;
    const Picture ordersPicture = document().orders().picture;

    QTemporaryDir dir;
    const QString path = c.make(dir);
    // Only the trades request gets an answer: the command is expected to end at the refused file,
    // before it asks for orders.
    interaction.openAnswers.push_back({kTradesTitle, path});
    trigger(action("USD1"));

    ASSERT_EQ(interaction.errors.size(), 1u);
    // The name goes through the same quoting as the message, so a row need not spell out how its
    // odd characters are shown.
    EXPECT_EQ(interaction.errors[0].toStdString(),
              c.says.arg(QString::fromStdString(quotedFileName(QDir::toNativeSeparators(path).toStdString())))
                  .toStdString());
    EXPECT_EQ(document().trades().picture, tradesPicture);
    EXPECT_EQ(document().orders().picture, ordersPicture);
}

#ifdef _WIN32
QString device(const char* name) { return QString::fromLatin1(name); }
#endif

const HostileFile kHostileFiles[] = {
#ifdef _WIN32
    // Windows has no FIFOs nor endless devices, but reserved names that name
    // a device in any folder.
    {"NulDevice", [](const QTemporaryDir&) { return device("NUL"); }, "Cannot open file %1. Not a regular file"},
    {"ConsoleDevice", [](const QTemporaryDir&) { return device("CON"); }, "Cannot open file %1. Not a regular file"},
    {"DevicePath", [](const QTemporaryDir&) { return device("\\\\.\\NUL"); },
     "Cannot open file %1. Not a regular file"},
    {"NulInAFolder", [](const QTemporaryDir& dir) { return QDir::toNativeSeparators(dir.filePath("NUL")); },
     "Cannot open file %1. Not a regular file"},
#else
    {"Fifo",
     [](const QTemporaryDir& dir) {
         // Opening a FIFO for reading normally blocks until a writer comes, and there is none
         // here, so a load that waited for one would hang the test.
         const QString p = dir.filePath("x.png");
         // EXPECT and not ASSERT, because the fatal macros return without a value and this lambda
         // must return a path.
         EXPECT_TRUE(test::MakeFifo(test::Utf8Path(p.toStdString())));
         return p;
     },
     "Cannot open file %1. Not a regular file"},
    {"EndlessDevice", [](const QTemporaryDir&) { return QString("/dev/zero"); }, "Cannot open file %1. Not a regular file"},
#endif
    {"SizeBomb", [](const QTemporaryDir& d) { return written(d, test::pngClaimingSize(16384, 4096)); },
     "%1 is too large: 16384 x 4096 pixels."},
#ifdef _WIN32
    // No control bytes in a Windows file name: letters of other scripts then.
    {"NameInOtherScripts",
     [](const QTemporaryDir& dir) {
         // fromUtf8 gives the intended letters only if the compiler stores narrow literals as
         // UTF-8.
         const QString p = dir.filePath(QString::fromUtf8("\u00fc\u20ac \u65e5\u672c \u0416.png"));
         test::writeFile(p.toStdString(), test::notAPng());
         return p;
     },
     "%1 is not a PNG picture."},
#else
    {"NameWithControlBytes",
     [](const QTemporaryDir& dir) {
         // An escape sequence that clears a terminal and a line break, both of which would garble
         // a message that showed them raw.
         const QString p = dir.filePath("x\x1b[2J\n.png");
         test::writeFile(p.toStdString(), test::notAPng());
         return p;
     },
     "%1 is not a PNG picture."},
#endif
};

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, HostilePictures, ::testing::ValuesIn(kHostileFiles),
                         [](const auto& tc) { return tc.param.name; });

} // namespace
} // namespace pelmora::testing
