// Starts the real program under the test's X display and checks what start-up leaves behind: the
// day's log file and the diagnostic lines on standard output.
#include "LogFile.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    QString stdoutText;
    bool started = false;
};

// Runs the program until it has printed its last start-up line (the device pixel ratios come
// after the welcome lines), then ends it.
ProgramRun startAndStop(const QString& dataHome, const QString& configHome) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MORVANE_EXECUTABLE), QStringList());
    ProgramRun run;
    run.started = process.waitForStarted(10000);
    QElapsedTimer clock;
    clock.start();
    while (run.started && clock.elapsed() < 30000 && !run.stdoutText.contains(QStringLiteral("QScreen::"))) {
        process.waitForReadyRead(200);
        run.stdoutText += QString::fromLocal8Bit(process.readAllStandardOutput());
        if (process.state() == QProcess::NotRunning) break;
    }
    process.kill();
    process.waitForFinished(10000);
    run.stdoutText += QString::fromLocal8Bit(process.readAllStandardOutput());
    return run;
}

QStringList logLines(const QString& dataHome) {
    QFile file(QDir(dataHome).filePath(QStringLiteral("Venmoor/Morvane/")) +
               LogFile::dailyFileName(QDate::currentDate()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(ProgramStartTest, StartWritesTheDailyLogFileAndThePixelRatios) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display (run under scripts/xrun.sh)";
    QTemporaryDir home;
    const QString dataHome = home.filePath(QStringLiteral("data"));
    const QString configHome = home.filePath(QStringLiteral("config"));

    const ProgramRun first = startAndStop(dataHome, configHome);
    ASSERT_TRUE(first.started);
    EXPECT_TRUE(first.stdoutText.contains(QStringLiteral("QApplication::desktop()->devicePixelRatio():1\n")))
        << first.stdoutText.toStdString();
    EXPECT_TRUE(first.stdoutText.contains(QStringLiteral("QScreen::devicePixelRatio(): 1\n")))
        << first.stdoutText.toStdString();

    // The file holds what start-up logged until the window took the messages over: the
    // "日志文件:" line (the path in quotes), the window's creation of the scene cache folder on
    // the first start, and not the welcome lines that follow.
    const QString folder = QDir(dataHome).filePath(QStringLiteral("Venmoor/Morvane"));
    QStringList lines = logLines(dataHome);
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("[Cache] created directory: \"") +
                                     QDir(folder).filePath(QStringLiteral("Cache/osgb")) + QLatin1Char('"')))
        << lines.at(1).toStdString();
    const QRegularExpression logLine(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[INFO\\]  "
                       "日志文件: \"(.*)\"$"));
    const QRegularExpressionMatch match = logLine.match(lines.first());
    ASSERT_TRUE(match.hasMatch()) << lines.first().toStdString();
    EXPECT_EQ(QDir::cleanPath(match.captured(1)),
              QDir::cleanPath(QDir(folder).filePath(LogFile::dailyFileName(QDate::currentDate()))));

    // A second start on the same day appends to the same file.
    const ProgramRun second = startAndStop(dataHome, configHome);
    ASSERT_TRUE(second.started);
    lines = logLines(dataHome);
    EXPECT_EQ(lines.size(), 3); // the cache folder exists now: no line for it
    EXPECT_EQ(lines.filter(QStringLiteral("欢迎使用")).size(), 0);
}
