// GoogleTest entry of the application-frame tests: one QApplication for the whole run, named as
// the program is, working in a temporary folder so the shared settings record reads and writes
// a "config.ini" of its own, with settings store, data and cache folders of its own too, however
// the tests are started.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

int main(int argc, char** argv) {
    QTemporaryDir userDir;
    if (!userDir.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(userDir.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(userDir.filePath(QStringLiteral("data"))));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Venmoor"));
    QCoreApplication::setApplicationName(QStringLiteral("Morvane"));
    qRegisterMetaType<std::string>("std::string");
    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
