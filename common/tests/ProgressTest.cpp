// The progress-and-log report: log lines pass through, progress is clamped, false asks for a stop.
#include "common/Progress.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Progress, ForwardsLinesAndClampedFractionsAndCarriesTheStop) {
    std::vector<std::pair<morvane::LogLevel, std::string>> lines;
    std::vector<double> fractions;
    morvane::Progress progress;
    EXPECT_TRUE(progress.report(0.5)); // nobody listens: go on
    progress.info("nothing to hear");
    progress.log = [&](morvane::LogLevel level, const std::string& text) { lines.emplace_back(level, text); };
    progress.step = [&](double f) {
        fractions.push_back(f);
        return f < 0.9;
    };
    progress.warning("点数过少");
    EXPECT_TRUE(progress.report(-1.0));
    EXPECT_TRUE(progress.report(0.25));
    EXPECT_FALSE(progress.report(7.0));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, morvane::LogLevel::Warning);
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.25, 1.0}));
}
