#include "LogFile.h"
#include "LogSink.h"
#include "testing/LogCapture.h"
#include "Window.h"
#include "ui_Window.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Lets queued log messages reach the panel.
void processEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QStringList rows(const Window& window) {
    QStringList result;
    for (int i = 0; i < window.ui->logListWidget->count(); ++i)
        result << window.ui->logListWidget->item(i)->text();
    return result;
}

} // namespace

TEST(LogFileTest, LineHoldsTimeSevenCharacterTagAndMessage) {
    const QDateTime time(QDate(2024, 5, 1), QTime(9, 30, 12, 45));
    const struct {
        QtMsgType type;
        const char* line;
    } cases[] = {
        {QtDebugMsg, "2024-05-01 09:30:12.045 [DEBUG] 消息"},
        {QtWarningMsg, "2024-05-01 09:30:12.045 [WARN]  消息"},
        {QtCriticalMsg, "2024-05-01 09:30:12.045 [CRIT]  消息"},
        {QtFatalMsg, "2024-05-01 09:30:12.045 [FATAL] 消息"},
        {QtInfoMsg, "2024-05-01 09:30:12.045 [INFO]  消息"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogFile::tag(c.type).size(), 7);
        EXPECT_EQ(LogFile::formatLine(c.type, time, QStringLiteral("消息")), QString::fromUtf8(c.line));
    }
    EXPECT_EQ(LogFile::dailyFileName(QDate(2024, 5, 1)), QStringLiteral("morvane_20240501.log"));
    EXPECT_EQ(LogFile::dailyFileName(QDate(2025, 12, 31)), QStringLiteral("morvane_20251231.log"));
}

TEST(LogPanelTest, RowsCarryTagAndColourByType) {
    Window window;
    const struct {
        QtMsgType type;
        QString prefix;
        QColor colour;
    } cases[] = {
        {QtDebugMsg, QStringLiteral("[Debug] "), Qt::blue},
        {QtWarningMsg, QStringLiteral("[WARNING] "), Qt::red},
        {QtFatalMsg, QStringLiteral("[ERROR] "), Qt::red},
        {QtInfoMsg, QStringLiteral("[INFO] "), Qt::black},
        {QtCriticalMsg, QStringLiteral("[CRITICAL] "), Qt::red},
    };
    for (const auto& c : cases) {
        window.handleLogMessage(c.type, QStringLiteral("[2024-05-01 09:30:12] 文本"));
        QListWidgetItem* last = window.ui->logListWidget->item(window.ui->logListWidget->count() - 1);
        EXPECT_EQ(last->text(), c.prefix + QStringLiteral("[2024-05-01 09:30:12] 文本"));
        EXPECT_EQ(last->foreground().color(), c.colour) << c.prefix.toStdString();
    }
}

TEST(LogPanelTest, KeepsTheNewestFiftyRows) {
    Window window;
    for (int i = 1; i <= 60; ++i)
        window.handleLogMessage(QtInfoMsg, QStringLiteral("行 %1").arg(i));
    const QStringList list = rows(window);
    ASSERT_EQ(list.size(), 50);
    EXPECT_EQ(list.first(), QStringLiteral("[INFO] 行 11"));
    EXPECT_EQ(list.last(), QStringLiteral("[INFO] 行 60"));
}

TEST(LogPanelTest, LogFromAnyThreadArrivesWithLocalTime) {
    Window window;
    std::thread worker([&window] { window.log(QtInfoMsg, "加载成功！Points数量: 12"); });
    worker.join();
    processEvents();
    const QStringList list = rows(window);
    ASSERT_FALSE(list.isEmpty());
    const QRegularExpression row(QStringLiteral(
        "^\\[INFO\\] \\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\] 加载成功！Points数量: 12$"));
    EXPECT_TRUE(row.match(list.last()).hasMatch()) << list.last().toStdString();
}

TEST(LogSinkTest, MessagesReachTheAttachedWindowOnlyUntilItIsDetached) {
    LogCapture console; // stands for Qt's default handler, restored on detach
    auto window = std::make_unique<Window>();
    window->ui->logListWidget->clear();
    LogSink::instance().attach(window.get());

    std::thread worker([] { qWarning() << "来自线程" << 7; });
    worker.join();
    processEvents();
    ASSERT_EQ(window->ui->logListWidget->count(), 1);
    EXPECT_TRUE(window->ui->logListWidget->item(0)->text().endsWith(QStringLiteral("来自线程 7")));

    LogSink::instance().detach(window.get());
    EXPECT_EQ(LogSink::instance().window(), nullptr);
    window.reset();
    // The window is gone: a late message from another thread must not reach it.
    std::thread late([] { qInfo() << "关闭后"; });
    late.join();
    processEvents();
    SUCCEED();
}

TEST(LogSinkTest, DestroyingAnAttachedWindowDetachesIt) {
    LogCapture console;
    auto window = std::make_unique<Window>();
    LogSink::instance().attach(window.get());
    ASSERT_EQ(LogSink::instance().window(), window.get());
    window.reset();
    EXPECT_EQ(LogSink::instance().window(), nullptr);
    std::thread late([] { qWarning() << "窗口已销毁"; });
    late.join();
    processEvents();
    SUCCEED();
}
