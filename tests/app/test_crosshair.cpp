// SPDX-License-Identifier: GPL-3.0-or-later
// The crosshair over the chart after the price of the EUR/USD example is
// applied: XOR lines that follow the mouse without a replot, the read-out in
// Label1, and the moments the window forgets the lines it drew.
#include "app_fixture.h"

#include "chart/chart1.h"
#include "chart/series_slots.h"
#include "app/shell/label.h"
#include "app/shell/read_out_label.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>

#include <functional>

namespace pelmora::testing {
namespace {

class Crosshair : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        showMain();
        interaction.openAnswers.push_back({{}, testPicture("eurusd_basic", "trades.png")});
        interaction.openAnswers.push_back({{}, testPicture("eurusd_basic", "orders.png")});
        trigger(action("EURUSD1"));
        form1().activateWindow();
        QTest::mouseDClick(widget<QLineEdit>("currentPrice"), Qt::LeftButton);
        ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
        ASSERT_TRUE(widget<QCheckBox>("drawOrders")->isChecked());
        // Let the queued drawings and the activations settle before counting.
        QCoreApplication::processEvents();
        QTest::qWait(20);
        chart().replot();
        QObject::connect(&chart(), &QCustomPlot::afterReplot, [this] { ++replots; });
        rect = chart().plotRect();
        clean = grab();
    }

    Chart1& chart() { return *widget<Chart1>("chart1"); }
    QImage grab() { return chart().grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // A move with no button held, through the application as the mouse sends it.
    static void move(QWidget* w, QPoint at)
    {
        QMouseEvent event(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    void moveOnChart(QPoint at) { move(&chart(), at); }

    QString readOutText() { return widget<Label>("Label1")->text(); }

    // The read-out's two lines: " Price = 1.2345" and "Delta : 1,234".
    struct ReadOut {
        bool valid = false;
        double price = 0;
        double value = 0;
    };
    ReadOut readOut()
    {
        static const QRegularExpression pattern(
            "^ Price = (-?\\d+(?:\\.\\d{1,4})?)\\nDelta : (-?\\d{1,3}(?:,\\d{3})*)$");
        const QRegularExpressionMatch m = pattern.match(readOutText());
        if (!m.hasMatch())
            return {};
        return {true, m.captured(1).toDouble(), m.captured(2).remove(',').toDouble()};
    }

    // The chart pixel nearest to a value and a price.
    QPoint pixelOf(double value, double price)
    {
        return QPoint(qRound(chart().valueAxis()->coordToPixel(value)),
                      qRound(chart().priceAxis()->coordToPixel(price)));
    }
    double valuePerPixel() { return chart().valueAxis()->range().size() / rect.width(); }

    // The crosshair through a point: across the whole plotting rectangle.
    XorLines linesThrough(QPoint at)
    {
        return {QLine(at.x(), rect.top(), at.x(), rect.top() + rect.height()),
                QLine(rect.left(), at.y(), rect.left() + rect.width(), at.y()), form1().crossPenColor,
                Qt::SolidLine};
    }

    int replots = 0;
    QRect rect;
    QImage clean;
    QTemporaryDir saves;
};

TEST_F(Crosshair, MovesInsideDrawWithoutAReplotAndReadOutPriceAndValue)
{
    const QPoint at = pixelOf(12, 1.2345);
    moveOnChart(at);
    EXPECT_EQ(form1().crossX, at.x());
    EXPECT_EQ(form1().crossY, at.y());
    ASSERT_EQ(chart().xorLinesShown().size(), 1u);
    EXPECT_EQ(chart().xorLinesShown().front(), linesThrough(at));

    const ReadOut r = readOut();
    ASSERT_TRUE(r.valid) << widget<Label>("Label1")->text().toStdString();
    EXPECT_NEAR(r.price, 1.2345, 0.0001);
    EXPECT_NEAR(r.value, 12, valuePerPixel() + 1);

    // Following the mouse keeps one crosshair, where the mouse is.
    for (int step = 1; step <= 5; ++step)
        moveOnChart(at + QPoint(step, 2 * step));
    ASSERT_EQ(chart().xorLinesShown().size(), 1u);
    EXPECT_EQ(chart().xorLinesShown().front(), linesThrough(at + QPoint(5, 10)));
    QCoreApplication::processEvents();
    EXPECT_EQ(replots, 0);
}

// Left and top edges of the plotting rectangle are inside, right and bottom
// outside. A move outside erases the crosshair and keeps the read-out; the
// next move inside draws a new one.
TEST_F(Crosshair, EdgesOfThePlottingRectangle)
{
    const QPoint centre = rect.center();
    struct Case {
        const char* name;
        QPoint at;
        bool inside;
    };
    const int right = rect.left() + rect.width();
    const int bottom = rect.top() + rect.height();
    const Case cases[] = {
        {"top left corner", rect.topLeft(), true},
        {"last column and row", QPoint(right - 1, bottom - 1), true},
        {"left of the left edge", QPoint(rect.left() - 1, centre.y()), false},
        {"above the top edge", QPoint(centre.x(), rect.top() - 1), false},
        {"right edge", QPoint(right, centre.y()), false},
        {"bottom edge", QPoint(centre.x(), bottom), false},
        {"price axis labels", QPoint(rect.left() / 2, centre.y()), false},
        {"value axis labels", QPoint(centre.x(), bottom + 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moveOnChart(centre);
        const QString before = widget<Label>("Label1")->text();
        moveOnChart(c.at);
        if (c.inside) {
            EXPECT_EQ(form1().crossX, c.at.x());
            ASSERT_EQ(chart().xorLinesShown().size(), 1u);
            EXPECT_EQ(chart().xorLinesShown().front(), linesThrough(c.at));
        } else {
            EXPECT_EQ(form1().crossX, -1);
            EXPECT_TRUE(chart().xorLinesShown().empty());
            EXPECT_EQ(widget<Label>("Label1")->text(), before);
            EXPECT_EQ(grab(), clean);
        }
        moveOnChart(centre);
        EXPECT_EQ(form1().crossX, centre.x());
        ASSERT_EQ(chart().xorLinesShown().size(), 1u);
    }
    EXPECT_EQ(replots, 0);
}

TEST_F(Crosshair, SameCrosshairTwiceGivesThePixelsBack)
{
    const QPoint at = rect.center() + QPoint(-17, 23);
    form1().DrawCrosshair(at.x(), at.y());
    const QImage drawn = grab();
    EXPECT_NE(drawn, clean);
    // The pen XORs: a line pixel is what lay there XOR the pen colour.
    const QRgb pen = form1().crossPenColor.rgb() & 0xFFFFFF;
    for (const QPoint onLine : {QPoint(at.x(), rect.top() + 3), QPoint(rect.left() + 2, at.y())})
        EXPECT_EQ(drawn.pixel(onLine) & 0xFFFFFF, (clean.pixel(onLine) ^ pen) & 0xFFFFFF);
    form1().DrawCrosshair(at.x(), at.y());
    EXPECT_EQ(grab(), clean);

    // A second move to the same point erases the first crosshair and draws it again.
    moveOnChart(at);
    moveOnChart(at);
    EXPECT_EQ(grab(), drawn);
    EXPECT_EQ(replots, 0);
}

// Every pixel of both lines is XORed once and no other pixel changes; where
// the lines cross, twice.
TEST_F(Crosshair, LinesCoverTheirPixelsExactly)
{
    const QPoint at = rect.center() + QPoint(31, -45);
    form1().DrawCrosshair(at.x(), at.y());
    const QImage drawn = grab();
    const QRgb pen = form1().crossPenColor.rgb() & 0xFFFFFF;
    const int right = rect.left() + rect.width();
    const int bottom = rect.top() + rect.height();
    int wrong = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const bool vertical = x == at.x() && y >= rect.top() && y < bottom;
            const bool horizontal = y == at.y() && x >= rect.left() && x < right;
            const QRgb expected = (vertical != horizontal) ? clean.pixel(x, y) ^ pen : clean.pixel(x, y);
            wrong += (drawn.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF);
        }
    EXPECT_EQ(wrong, 0);
}

// A repaint of a region of thin strips, as a move asks for, paints each
// strip as the whole chart has it and nothing beside them.
TEST_F(Crosshair, RepaintOfStripsPaintsThemAsTheWholeChart)
{
    moveOnChart(rect.center());
    const QImage whole = grab();
    const QRegion strips = QRegion(rect.center().x() - 1, rect.top(), 3, rect.height()) +
                           QRegion(rect.left(), rect.center().y() - 1, rect.width(), 3) +
                           QRegion(rect.left() + 7, rect.top(), 2, rect.height());
    ASSERT_GT(strips.rectCount(), 3);
    QImage part(whole.size(), QImage::Format_RGB32);
    const QRgb unpainted = qRgb(255, 0, 255);
    part.fill(unpainted);
    // The region's top left corner goes where it lies in the chart.
    chart().render(&part, strips.boundingRect().topLeft(), strips, QWidget::RenderFlags());
    int wrong = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            wrong += part.pixel(x, y) != (strips.contains(QPoint(x, y)) ? whole.pixel(x, y) : unpainted);
    EXPECT_EQ(wrong, 0);
}

// Moving over Panel2 or the window being activated forgets the crosshair
// without erasing it: the next move draws a second beside it. A drawing of
// the chart (here a zoom change) removes both; a plain repaint keeps them.
TEST_F(Crosshair, ForgottenCrosshairStaysUntilTheChartIsDrawnAgain)
{
    struct Case {
        const char* name;
        std::function<void()> forget;
    };
    const Case cases[] = {
        {"move over Panel2", [this] { move(widget<QFrame>("Panel2"), QPoint(3, 300)); }},
        {"window activated", [this] { form1().FormActivate(&form1()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint first = rect.center();
        const QPoint second = first + QPoint(25, 40);
        moveOnChart(first);
        c.forget();
        EXPECT_EQ(form1().crossX, -1);
        EXPECT_EQ(chart().xorLinesShown().size(), 1u);

        moveOnChart(second);
        EXPECT_EQ(form1().crossX, second.x());
        ASSERT_EQ(chart().xorLinesShown().size(), 2u);
        const QImage both = grab();
        EXPECT_NE(both.pixel(first.x(), rect.top() + 3), clean.pixel(first.x(), rect.top() + 3));
        EXPECT_NE(both.pixel(second.x(), rect.top() + 3), clean.pixel(second.x(), rect.top() + 3));

        chart().repaint();
        EXPECT_EQ(form1().crossX, second.x());
        EXPECT_EQ(grab(), both);
        EXPECT_EQ(replots, 0);

        widget<QScrollBar>("zoomChart")->setValue(widget<QScrollBar>("zoomChart")->value() + 1);
        QCoreApplication::processEvents();
        EXPECT_GE(replots, 1);
        EXPECT_EQ(form1().crossX, -1);
        EXPECT_TRUE(chart().xorLinesShown().empty());
        // Back to the first zoom: the chart as it was, with no lines.
        widget<QScrollBar>("zoomChart")->setValue(widget<QScrollBar>("zoomChart")->value() - 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(grab(), clean);
        replots = 0;
    }
}

// A save draws the chart afresh into its picture: the crosshair on the
// screen is erased as it is forgotten, so the next move leaves no trail.
TEST_F(Crosshair, SaveErasesTheCrosshair)
{
    moveOnChart(rect.center());
    interaction.saveAnswers.push_back({{}, saves.filePath("chart")});
    QTest::mouseClick(widget<QToolButton>("saveChart1"), Qt::LeftButton);
    ASSERT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
    ASSERT_TRUE(QFileInfo::exists(saves.filePath("chart.png")));
    EXPECT_EQ(form1().crossX, -1);
    EXPECT_TRUE(chart().xorLinesShown().empty());
    EXPECT_EQ(grab(), clean);

    const QPoint next = rect.center() + QPoint(25, 40);
    moveOnChart(next);
    ASSERT_EQ(chart().xorLinesShown().size(), 1u);
    EXPECT_EQ(chart().xorLinesShown().front(), linesThrough(next));
    EXPECT_EQ(replots, 0);
}

TEST_F(Crosshair, ValueReadOutGroupsThousands)
{
    chart().setNumberFormats({'.', ':'}, ",");
    // Slot 6 stays empty in use; here it widens the value axis.
    chart().addPoint(kSlotPrice, 5000, 1.2345);
    chart().replot();
    moveOnChart(pixelOf(2500, 1.24));
    const ReadOut r = readOut();
    ASSERT_TRUE(r.valid) << widget<Label>("Label1")->text().toStdString();
    EXPECT_TRUE(widget<Label>("Label1")->text().contains(QRegularExpression("Delta : 2,\\d{3}$")))
        << widget<Label>("Label1")->text().toStdString();
    EXPECT_NEAR(r.value, 2500, valuePerPixel() + 1);
    EXPECT_NEAR(r.price, 1.24, 0.0001);
}

// The read-out lays its lines out itself; it must look as the label it
// replaces, in the window's bold blue, for the texts a move gives and for
// texts that need full text layout.
TEST(ReadOutLabel, LooksAsALabelWithTheSameText)
{
    const QString texts[] = {
        " Price = 1.08345\nDelta : 2,345",
        " Price = 152.371\nDelta : -17",
        "-----",
        " Price = 0.6\n",
        "Delta : 2\u202f345\n\u00fcber",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QWidget labelPanel;
        QWidget readOutPanel;
        Label label("plain", "", &labelPanel);
        ReadOutLabel readOut("readOut", "", &readOutPanel);
        for (Label* l : {&label, static_cast<Label*>(&readOut)}) {
            l->parentWidget()->resize(300, 100);
            l->move(24, 16);
            l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, Qt::blue);
            l->setPalette(p);
            l->setText(text);
        }
        ASSERT_EQ(readOut.size(), label.size());
        const auto look = [](QWidget& panel) { return panel.grab().toImage().convertToFormat(QImage::Format_RGB32); };
        EXPECT_TRUE(look(readOutPanel) == look(labelPanel));
    }
}

} // namespace
} // namespace pelmora::testing
