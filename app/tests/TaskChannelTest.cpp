// The task channel: calls posted from pool threads run on the GUI thread in order, stop when the
// channel is closed, and the scene shift that parallel loads resolve is decided once and published to
// the GUI thread, never written from a pool thread.
#include "TaskChannel.h"
#include "testing/EventWait.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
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
