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

// A control and the width its caption needs, in its own font.
struct Caption {
    QWidget* control;
    QString text;
    int needed;
};

std::vector<Caption> captionsOf(QWidget& window)
{
    std::vector<Caption> captions;
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty())
            captions.push_back({button, button->text(), button->sizeHint().width()});
    }
    for (auto* label : window.findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            captions.push_back({label, label->text(), label->sizeHint().width()});
    }
    for (auto* box : window.findChildren<QGroupBox*>()) {
        // The title stands inside the box's edge, a few pixels in.
        captions.push_back({box, box->title(), box->fontMetrics().horizontalAdvance(box->title()) + 2 * 4});
    }
    return captions;
}

TEST_F(CaptionsWithDejaVuAlone, EveryCaptionFitsItsControl)
{
    // None of the fonts the window asks for before DejaVu is there.
    for (const QString& family : QFontDatabase::families()) {
        for (const char* absent : {"Liberation", "Arimo", "Arial", "MS Sans Serif"})
            ASSERT_FALSE(family.startsWith(absent)) << "the font configuration also holds " << family.toStdString();
    }
    showMain();
    ASSERT_TRUE(QFontInfo(form1().font()).family().startsWith("DejaVu"));

    const auto captions = captionsOf(form1());
    ASSERT_GT(captions.size(), 10u);
    for (const Caption& c : captions) {
        const QWidget* parent = c.control->parentWidget();
        // Hidden, or laid beyond its parent's edge where it is never seen.
        if (!c.control->isVisibleTo(&form1()) || !parent->rect().intersects(c.control->geometry()))
            continue;
        SCOPED_TRACE(c.control->objectName().toStdString() + " \"" + c.text.toStdString() + "\"");
        EXPECT_LE(c.needed, c.control->width());
        EXPECT_LE(c.control->fontMetrics().height(), c.control->height());
        // Nor does the parent cut the control.
        EXPECT_TRUE(parent->rect().contains(c.control->geometry())) << "in " << parent->objectName().toStdString();
    }
}

} // namespace
} // namespace pelmora::testing
