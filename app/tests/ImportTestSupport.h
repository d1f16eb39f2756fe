#pragma once
// A main window under test with everything it logs collected: the log sink hands every Qt message
// to the window, and a spy on its log signal keeps each line with its type, so lines written
// through Qt's message stream and lines passed to Window::log are seen alike. Settings and the
// converted-scene cache go to a temporary folder.
#include "LogSink.h"
#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "cloud/OsgbCache.h"
#include "Window.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include "testing/EventWait.h"
#include "testing/TestData.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Lets every pool task finish and the GUI thread run what they posted, until nothing is left
// (load tasks post display conversions, which post display ends).
inline void settle() {
    for (int round = 0; round < 8; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct LogLine {
    QtMsgType type;
    QString text; // without the time stamp
};

class WindowUnderTest {
public:
    // `shown` false hides the window at once, for tests that need no frames of the 3D view (the
    // view redraws after every event round, which costs time under software rendering).
    explicit WindowUnderTest(bool shown = true) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        window = std::make_unique<Window>();
        if (!shown) window->hide();
        if (window->osgbCache)
            window->osgbCache->directory = folder.filePath(QStringLiteral("cache")).toStdString();
        spy = std::make_unique<QSignalSpy>(window.get(), &Window::logMessage);
        LogSink::instance().attach(window.get());
    }
    ~WindowUnderTest() {
        settle();
        LogSink::instance().detach(window.get());
    }

    Window& operator*() { return *window; }
    Window* operator->() { return window.get(); }

    std::vector<LogLine> lines() {
        std::vector<LogLine> result;
        for (const QList<QVariant>& call : *spy) {
            QString text = call.at(1).toString();
            const int stamp = text.indexOf(QStringLiteral("] "));
            if (text.startsWith(QLatin1Char('[')) && stamp > 0) text = text.mid(stamp + 2);
            result.push_back({call.at(0).value<QtMsgType>(), text});
        }
        return result;
    }
    QStringList texts(QtMsgType type) {
        QStringList result;
        for (const LogLine& line : lines())
            if (line.type == type) result << line.text;
        return result;
    }
    QStringList texts() {
        QStringList result;
        for (const LogLine& line : lines())
            result << line.text;
        return result;
    }
    bool logged(const QString& text) { return texts().contains(text); }
    bool loggedStart(const QString& start) {
        for (const QString& text : texts())
            if (text.startsWith(start)) return true;
        return false;
    }
    void clearLog() { spy->clear(); }

    osg::Group* clouds() { return window->viewer->cloudGroup.get(); }
    unsigned cloudCount() { return clouds()->getNumChildren(); }

    // Opens the file and lets its load run to the end; its node, or null when none came.
    osg::Geode* load(const std::string& path) {
        const unsigned before = cloudCount();
        if (!window->openPointCloudFile(path)) return nullptr;
        settle();
        return cloudCount() > before ? clouds()->getChild(before)->asGeode() : nullptr;
    }

    QTemporaryDir folder;
    std::unique_ptr<Window> window;
    std::unique_ptr<QSignalSpy> spy;
};

// The single point geometry of a cloud node.
inline osg::Geometry* geometryOf(osg::Geode* geode) {
    if (!geode || geode->getNumDrawables() != 1) return nullptr;
    return geode->getDrawable(0)->asGeometry();
}
