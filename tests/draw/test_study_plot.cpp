// SPDX-License-Identifier: GPL-3.0-or-later
// The study's picture: samples that coincide make one darker point, every
// sample stays visible, tick labels keep their step's decimals, and no
// part of the picture hides a bucket's mark.
#include "draw/study_plot.h"

#include "base/application_on_demand.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>

namespace pelmora {
namespace {

TEST(StudyPlot, CoincidingSamplesMakeOneDarkerPoint)
{
    const std::vector<StudySample> samples{{20.5, 3, 1, 0}, {20.5, 3, 2, 0}, {20.5, -3, 3, 0},
                                           {18.0, 3, 4, 0}, {20.5, 3, 5, 0}};
    const std::vector<StudyDot> dots = studyDots(samples);
    ASSERT_EQ(dots.size(), 3u);
    const auto count = [&](double signal, double move) {
        for (const StudyDot& d : dots)
            if (d.signal == signal && d.move == move)
                return d.count;
        return 0;
    };
    EXPECT_EQ(count(20.5, 3), 3);
    EXPECT_EQ(count(20.5, -3), 1);
    EXPECT_EQ(count(18.0, 3), 1);

    const StudyPicture picture = studyPicture({}, {}, samples);
    EXPECT_EQ(picture.mostOnOnePoint, 3);
    EXPECT_LT(picture.signalLow, 18.0);
    EXPECT_GT(picture.signalHigh, 20.5);
    EXPECT_LT(picture.moveLow, -3);
    EXPECT_GT(picture.moveHigh, 3);

    // Darker with every sample more, a lone one plainly visible, never past opaque.
    EXPECT_EQ(studyDotOpacity(0), 0);
    EXPECT_GE(studyDotOpacity(1), 0.25);
    double before = studyDotOpacity(1);
    for (const int n : {2, 3, 5, 10, 85}) {
        EXPECT_GT(studyDotOpacity(n), before) << n;
        before = studyDotOpacity(n);
    }
    EXPECT_GT(studyDotOpacity(85), 0.9);
    EXPECT_EQ(studyDotOpacity(100), 1);
    EXPECT_EQ(studyDotOpacity(8398), 1);
}

TEST(StudyPlot, TickLabelsKeepTheStepsDecimals)
{
    struct Case {
        double low, high, pixels;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {-0.2, 7.6, 245, {"0.0", "2.5", "5.0", "7.5"}},
        {0, 100, 420, {"0", "20", "40", "60", "80", "100"}},
        {-1, 1, 150, {"-1", "0", "1"}},
        {-0.04, 0.21, 420, {"0.00", "0.05", "0.10", "0.15", "0.20"}},
        {-26.3, 24.3, 420, {"-20", "-10", "0", "10", "20"}},
        {0, 0, 420, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(studyTicks(c.low, c.high, c.pixels).labels, c.labels) << c.low << " to " << c.high;
}

// Pixels of the share of moves down's red, at any opacity over white.
int downPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += qRed(c) - qGreen(c) > 40 && std::abs(qGreen(c) - qBlue(c)) < 12 ? 1 : 0;
        }
    return n;
}

TEST(StudyPlot, TheFirstBucketsShareOfMovesDownIsSeen)
{
    const ApplicationOnDemand<QGuiApplication> app(true);
    // The lowest signal and every move down: the top left corner of the data,
    // where a legend inside the data would sit.
    std::vector<StudySample> samples;
    for (int k = 0; k < 40; ++k)
        samples.push_back({10.0 + k, k < 10 ? -5.0 : 5.0, k, 1200});
    StudyResult result;
    result.n = samples.size();
    StudyBucket& first = result.buckets.emplace_back();
    first.from = 10;
    first.to = 19;
    first.count = 10;
    first.meanMove = -5;
    const StudyPicture without = studyPicture({}, result, samples);
    first.downShare = 1;
    first.downLow = 0.8;
    first.downHigh = 1;
    const StudyPicture with = studyPicture({}, result, samples);
    EXPECT_GT(downPixels(studyImage(with)), downPixels(studyImage(without)) + 20);
}

} // namespace
} // namespace pelmora
