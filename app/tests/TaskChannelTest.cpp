// The task channel: calls posted from pool threads run on the GUI thread in order, stop when the
// channel is closed, and the scene shift that parallel loads resolve is decided once and published to
// the GUI thread, never written from a pool thread. A task's progress report carries its lines and
// whole percents to the GUI thread and asks the task to stop once a stop was requested.
#include "TaskChannel.h"
#include "testing/EventWait.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

TEST(TaskChannel, ParallelLoadsResolveOneShiftThatReachesTheGuiThreadOnce) {
    QObject receiver;
    std::vector<Eigen::Vector3d> published;
    std::vector<QThread*> publishedOn;
    auto channel = std::make_shared<TaskChannel>(&receiver, TaskChannel::LineWriter(),
                                                 [&](const Eigen::Vector3d& shift) {
                                                     published.push_back(shift);
                                                     publishedOn.push_back(QThread::currentThread());
                                                 });
    morvane::ShiftResolver resolve = channel->shiftResolver();

    std::vector<Eigen::Vector3d> seen(8);
    std::vector<std::thread> loads;
    for (int i = 0; i < 8; ++i)
        loads.emplace_back([&, i] {
            const Eigen::Vector3d corner(512000.0 + 1000.0 * i, 4123000.0, 10.0);
            seen[i] = resolve(corner, corner + Eigen::Vector3d(50, 50, 5));
        });
    for (std::thread& load : loads)
        load.join();
    // Nothing reaches the GUI side before its event loop runs the publication.
    EXPECT_TRUE(published.empty());
    ASSERT_TRUE(processEventsUntil([&] { return !published.empty(); }, 5000));

    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(publishedOn[0], QCoreApplication::instance()->thread());
    for (const Eigen::Vector3d& shift : seen)
        EXPECT_EQ(shift, published[0]);
    EXPECT_EQ(channel->shift(), published[0]);
    // A cached node with the same shift fits; one with another does not.
    EXPECT_TRUE(channel->adoptShift(published[0]));
    EXPECT_FALSE(channel->adoptShift(Eigen::Vector3d(-100, 0, 0)));
}

TEST(TaskChannel, PostedCallsRunInOrderAndNothingAfterClose) {
    QObject receiver;
    std::vector<std::string> lines;
    auto channel = std::make_shared<TaskChannel>(
        &receiver, [&](morvane::LogLevel, const std::string& text) { lines.push_back(text); });
    std::atomic<int> ran{0};
    std::thread task([&] {
        channel->log(morvane::LogLevel::Info, "first");
        channel->post([&] { lines.push_back("second"); });
        channel->post<QObject>([&](QObject& r) {
            EXPECT_EQ(&r, &receiver);
            ++ran;
        });
    });
    task.join();
    ASSERT_TRUE(processEventsUntil([&] { return ran == 1; }, 5000));
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));

    channel->close();
    channel->log(morvane::LogLevel::Info, "dropped");
    channel->post([&] { lines.push_back("dropped"); });
    QCoreApplication::processEvents();
    EXPECT_EQ(lines.size(), 2u);
}

namespace {

// Takes the progress reports by the slot the window has for them.
class ProgressReceiver : public QObject {
    Q_OBJECT

public:
    std::vector<std::pair<std::string, int>> reports;

public slots:
    void onExportProcess(std::string name, int percent) { reports.emplace_back(std::move(name), percent); }
};

} // namespace

TEST(TaskChannel, TaskProgressCarriesLinesAndWholePercentsAndAsksForAStopOnRequest) {
    ProgressReceiver receiver;
    std::vector<std::string> lines;
    auto channel = std::make_shared<TaskChannel>(
        &receiver, [&](morvane::LogLevel, const std::string& text) { lines.push_back(text); });
    const morvane::Progress named = channel->taskProgress("Area");
    const morvane::Progress unnamed = channel->taskProgress(std::string());
    bool goOn = true, unnamedGoesOn = false, stoppedNamed = true, stoppedUnnamed = true;
    std::thread task([&] {
        named.info("reading");
        for (int percent : {0, 16, 33, 99})
            goOn &= named.reportPercent(percent);
        unnamedGoesOn = unnamed.reportPercent(50);
        channel->requestStop();
        stoppedNamed = !named.reportPercent(66);
        stoppedUnnamed = !unnamed.reportPercent(66);
    });
    task.join();
    ASSERT_TRUE(processEventsUntil([&] { return receiver.reports.size() == 5; }, 5000));
    EXPECT_TRUE(goOn);
    EXPECT_TRUE(unnamedGoesOn);
    EXPECT_TRUE(stoppedNamed);
    EXPECT_TRUE(stoppedUnnamed);
    EXPECT_EQ(lines, (std::vector<std::string>{"reading"}));
    // The percents arrive whole and in order; a progress without a name reports none.
    const std::vector<std::pair<std::string, int>> expected{
        {"Area", 0}, {"Area", 16}, {"Area", 33}, {"Area", 99}, {"Area", 66}};
    EXPECT_EQ(receiver.reports, expected);
}

#include "TaskChannelTest.moc"
