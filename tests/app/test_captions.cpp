// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with DejaVu as the only font, as on a minimal system
// without Liberation Sans: every caption fits its control. CMake runs this
// program with a font configuration that holds DejaVu alone.
#include "app_fixture.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>

namespace pelmora::testing {
namespace {

class CaptionsWithDejaVuAlone : public AppFixture {};

// Where the control is shown and what its caption needs, in its own font.
struct Caption {
    QWidget* control;
    QString text;
    QSize needed;
};

std::vector<Caption> captionsOf(QWidget& window)
{
    std::vector<Caption> captions;
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty())
            captions.push_back({button, button->text(), button->sizeHint()});
    }
    for (auto* label : window.findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            captions.push_back({label, label->text(), label->sizeHint()});
    }
    for (auto* box : window.findChildren<QGroupBox*>()) {
        // The title stands inside the box's edge, a few pixels in.
        const int width = box->fontMetrics().horizontalAdvance(box->title()) + 2 * 4;
        captions.push_back({box, box->title(), {width, box->fontMetrics().height()}});
    }
    return captions;
}

TEST_F(CaptionsWithDejaVuAlone, EveryCaptionFitsItsControl)
{
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    for (const QString& family : families)
        ASSERT_TRUE(family.startsWith("DejaVu")) << "the font configuration also holds " << family.toStdString();
    showMain();
    ASSERT_TRUE(QFontInfo(form1().font()).family().startsWith("DejaVu"));

    const auto captions = captionsOf(form1());
    ASSERT_GT(captions.size(), 10u);
    for (const Caption& c : captions) {
        if (!c.control->isVisibleTo(&form1()))
            continue;
        SCOPED_TRACE(c.control->objectName().toStdString() + " \"" + c.text.toStdString() + "\"");
        EXPECT_LE(c.needed.width(), c.control->width());
        EXPECT_LE(c.needed.height(), c.control->height());
        // Nor does the parent cut the control.
        const QWidget* parent = c.control->parentWidget();
        if (parent && parent != &form1()) {
            EXPECT_TRUE(parent->rect().contains(c.control->geometry()))
                << "in " << parent->objectName().toStdString();
        }
    }
}

} // namespace
} // namespace pelmora::testing
