/*
 * These tests cover AppSettings and SettingsPanel, working against a config.ini in a fresh
 * temporary folder. AppSettings reads the file with load() and writes it with save(). On load it
 * clamps or replaces bad values and logs a Qt warning for each, which LogCapture records.
 * SettingsPanel edits the same AppSettings record it is given. On save it copies its editors into
 * that record, writes the file and emits settingsChanged only when the write succeeds. Reset asks
 * a question in a message box, and answerNextMessageBox must be armed before resetSettings runs so
 * the modal box gets its answer.
 */
#include "AppSettings.h"
#include "testing/LogCapture.h"
#include "testing/DialogAnswerer.h"
#include "SettingsPanel.h"
#include "UpdateChecker.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

// Each test gets its own QTemporaryDir, so config.ini is absent until a test writes it.
struct SettingsFixture : ::testing::Test {
    QTemporaryDir dir;
    // This depends on member order: dir is declared first, so it exists before filePath is called
    // on it.
    QString path = dir.filePath(QStringLiteral("config.ini"));

    void writeFile(const QString& text) {
        QFile file(path);
        // ASSERT_TRUE inside a void helper returns only from writeFile, not from the test.
        // Truncate drops any earlier contents.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        QTextStream(&file) << text;
    }
    QString readFile() {
        QFile file(path);
        // A missing or unreadable file gives an empty string, so a comparison against it just
        // fails.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
        return QString::fromUtf8(file.readAll());
    }
    // These are the eleven preference values a new record holds. A reset must restore them, and
    // load keeps them for absent keys.
    static void expectDefaults(const AppSettings& s) {
        EXPECT_TRUE(s.ShowAcceleration);
        EXPECT_EQ(s.SliceThickness, 20);
        EXPECT_TRUE(s.DownsampleBeforeSketch);
        EXPECT_FALSE(s.IsInnerContour);
        EXPECT_TRUE(s.SimplifyLines);
        EXPECT_FLOAT_EQ(s.SimplifyStrength, 2.0f);
        EXPECT_EQ(s.CircleSides, 40);
        EXPECT_EQ(s.DenoiseMeanK, 50);
        EXPECT_DOUBLE_EQ(s.DenoiseStddevThresh, 1.0);
        EXPECT_DOUBLE_EQ(s.DownsampleLeafSize, 0.1);
        EXPECT_TRUE(s.DownsampleEnabled);
    }
};

} // namespace

TEST_F(SettingsFixture, NoFileGivesDefaultsAndTheFirstSaveWritesAllElevenKeys) {
    AppSettings settings(path);
    settings.load();
    expectDefaults(settings);

    ASSERT_TRUE(settings.save());
    const QSettings ini(path, QSettings::IniFormat);
    // The count is eleven, so a first save does not add the two installation keys; compare
    // thirteen when the file already holds them.
    EXPECT_EQ(ini.allKeys().size(), 11);
}

TEST_F(SettingsFixture, SavedValuesComeBackAndTheFloatIsAPlainNumber) {
    AppSettings settings(path);
    settings.ShowAcceleration = false;
    settings.SliceThickness = 150;
    settings.DownsampleBeforeSketch = false;
    settings.IsInnerContour = true;
    settings.SimplifyLines = false;
    settings.SimplifyStrength = 3.7f;
    settings.CircleSides = 64;
    settings.DenoiseMeanK = 120;
    settings.DenoiseStddevThresh = 2.5;
    settings.DownsampleLeafSize = 0.05;
    settings.DownsampleEnabled = false;
    ASSERT_TRUE(settings.save());

    const QString text = readFile();
    // QSettings can write a value as an @Variant(...) blob. The float must instead appear as
    // readable text.
    EXPECT_FALSE(text.contains(QStringLiteral("@Variant"))) << text.toStdString();
    // The trailing newline requires the whole value to be 3.7, not a longer float expansion of it.
    EXPECT_TRUE(text.contains(QStringLiteral("SimplifyStrength=3.7\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("IsInnerContour=true\n"))) << text.toStdString();

    AppSettings loaded(path);
    loaded.load();
    EXPECT_FALSE(loaded.ShowAcceleration);
    EXPECT_EQ(loaded.SliceThickness, 150);
    EXPECT_FALSE(loaded.DownsampleBeforeSketch);
    EXPECT_TRUE(loaded.IsInnerContour);
    EXPECT_FALSE(loaded.SimplifyLines);
    EXPECT_FLOAT_EQ(loaded.SimplifyStrength, 3.7f);
    EXPECT_EQ(loaded.CircleSides, 64);
    EXPECT_EQ(loaded.DenoiseMeanK, 120);
    EXPECT_DOUBLE_EQ(loaded.DenoiseStddevThresh, 2.5);
    EXPECT_DOUBLE_EQ(loaded.DownsampleLeafSize, 0.05);
    EXPECT_FALSE(loaded.DownsampleEnabled);
}

TEST_F(SettingsFixture, AMissingKeyTakesItsDefaultAndTheOthersTheirValues) {
    // Only four keys are present; every other field must keep its default.
    writeFile(QStringLiteral("[General]\nShowAcceleration=false\nSliceThickness=35\nSimplifyStrength=1.5\n"
                             "DenoiseMeanK=70\n"));
    AppSettings settings(path);
    settings.load();
    EXPECT_FALSE(settings.ShowAcceleration);
    EXPECT_EQ(settings.SliceThickness, 35);
    EXPECT_FLOAT_EQ(settings.SimplifyStrength, 1.5f);
    EXPECT_EQ(settings.DenoiseMeanK, 70);
    EXPECT_EQ(settings.CircleSides, 40);
    EXPECT_DOUBLE_EQ(settings.DownsampleLeafSize, 0.1);
}

TEST_F(SettingsFixture, ValuesOutsideThePanelRangesAreClampedWithAWarning) {
    // Values another program or a hand edit may leave in the file.
    writeFile(QStringLiteral("[General]\n"
                             "SliceThickness=0\n"        // below 1 cm
                             "SimplifyStrength=500\n"    // above 20
                             "CircleSides=2\n"           // fewer than 3 sides
                             "DenoiseMeanK=-5\n"         // below 10
                             "DenoiseStddevThresh=nan\n" // not a number
                             "DownsampleLeafSize=-0.2\n" // negative leaf size
                             "ShowAcceleration=maybe\n"  // neither true nor false
                             "IsInnerContour=1\n"));     // a plain 1 is true
    AppSettings settings(path);
    // The capture is created before load, so it records the warnings load emits.
    LogCapture capture;
    settings.load();

    // A thickness of 0 rises to the named minimum, not to the default.
    EXPECT_EQ(settings.SliceThickness, AppSettings::SliceThicknessMin);
    EXPECT_FLOAT_EQ(settings.SimplifyStrength, 20.0f);
    EXPECT_EQ(settings.CircleSides, 3);
    EXPECT_EQ(settings.DenoiseMeanK, 10);
    // NaN falls outside no bound it could be clamped to, so the default 1.0 is used instead.
    EXPECT_DOUBLE_EQ(settings.DenoiseStddevThresh, 1.0);
    // A negative leaf size rises to the lower bound 0.01.
    EXPECT_DOUBLE_EQ(settings.DownsampleLeafSize, 0.01);
    // "maybe" is not a boolean, so the default true is used; the plain 1 for IsInnerContour counts
    // as true.
    EXPECT_TRUE(settings.ShowAcceleration);
    EXPECT_TRUE(settings.IsInnerContour);

    const QStringList warnings = capture.texts(QtWarningMsg);
    // Eight keys are written, and only IsInnerContour=1 is accepted silently, which gives seven
    // warnings.
    EXPECT_EQ(warnings.size(), 7) << warnings.join(QLatin1Char('\n')).toStdString();
    // Clamped values and replaced values use different wording, checked here on one key of each
    // kind.
    EXPECT_TRUE(warnings.filter(QStringLiteral("CircleSides")).first().contains(QStringLiteral("超出范围")));
    EXPECT_TRUE(
        warnings.filter(QStringLiteral("ShowAcceleration")).first().contains(QStringLiteral("默认值")));
}

TEST_F(SettingsFixture, AFailedWriteIsReportedNotTakenForSuccess) {
    // A folder in the place of the file cannot be written, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(path));
    AppSettings settings(path);
    settings.SliceThickness = 77;
    LogCapture capture;
    // save returns false, lastError names the file, and exactly one warning is logged.
    EXPECT_FALSE(settings.save());
    EXPECT_TRUE(settings.lastError().contains(QStringLiteral("config.ini")));
    EXPECT_EQ(capture.texts(QtWarningMsg).size(), 1);

    // The panel keeps the dialog open (no settingsChanged) and does not log "保存成功!".
    SettingsPanel panel(settings);
    // The spy starts before saveSettings, so any emission from the failed save would be counted.
    QSignalSpy changed(&panel, &SettingsPanel::settingsChanged);
    // The editors are found by object name, and each carries its settings key as that name.
    panel.findChild<QSpinBox*>(QStringLiteral("SliceThickness"))->setValue(88);
    panel.saveSettings();
    EXPECT_EQ(changed.count(), 0);
    // The panel copies the editors into the record before writing, so the record keeps 88 although
    // the write failed.
    EXPECT_EQ(settings.SliceThickness, 88); // the running program keeps the chosen value
    // The same capture is still live, so a success message from the panel would appear here.
    EXPECT_FALSE(capture.texts(QtInfoMsg).contains(QStringLiteral("保存成功!")));
}

TEST_F(SettingsFixture, PanelSaveWritesTheEditorsAndReportsSuccess) {
    AppSettings settings(path);
    SettingsPanel panel(settings);
    // Editors show the record and hold the panel's ranges.
    auto* thickness = panel.findChild<QSpinBox*>(QStringLiteral("SliceThickness"));
    auto* strength = panel.findChild<QDoubleSpinBox*>(QStringLiteral("SimplifyStrength"));
    ASSERT_TRUE(thickness && strength);
    EXPECT_EQ(thickness->value(), 20);
    // The spin box maximum is 2000, so setValue(5000) below stores 2000, which the reload then
    // reads back.
    EXPECT_EQ(thickness->maximum(), 2000);
    EXPECT_EQ(strength->decimals(), 2);
    // DenoiseMeanK steps by 10 in its editor.
    EXPECT_EQ(panel.findChild<QSpinBox*>(QStringLiteral("DenoiseMeanK"))->singleStep(), 10);

    thickness->setValue(5000); // the editor clamps
    strength->setValue(2.5);
    panel.findChild<QCheckBox*>(QStringLiteral("IsInnerContour"))->setChecked(true);
    // The spy is created after the edits, so it counts only what saveSettings emits.
    QSignalSpy changed(&panel, &SettingsPanel::settingsChanged);
    LogCapture capture;
    panel.saveSettings();

    // A successful save emits settingsChanged exactly once and logs the success text.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(capture.texts(QtInfoMsg).contains(QStringLiteral("保存成功!")));
    AppSettings loaded(path);
    loaded.load();
    EXPECT_EQ(loaded.SliceThickness, 2000);
    EXPECT_FLOAT_EQ(loaded.SimplifyStrength, 2.5f);
    EXPECT_TRUE(loaded.IsInnerContour);
}

TEST_F(SettingsFixture, ResetAnsweredNoKeepsTheFileButTheRecordHoldsDefaults) {
    AppSettings settings(path);
    settings.IsInnerContour = true;
    settings.CircleSides = 12;
    ASSERT_TRUE(settings.save());
    const QString before = readFile();

    SettingsPanel panel(settings);
    // The answer is armed before the modal box opens. The returned object records whether it was
    // used, plus the box's title and text.
    const auto answer = answerNextMessageBox(QMessageBox::No);
    panel.resetSettings();

    EXPECT_TRUE(answer->answered);
    EXPECT_EQ(answer->title, QStringLiteral("重置"));
    EXPECT_EQ(answer->text, QStringLiteral("已重置为默认设置\n是否立即保存？"));
    // Answering No leaves the file byte for byte as before.
    EXPECT_EQ(readFile(), before);
    // The record itself is already reset, and the open panel's editors show the defaults.
    expectDefaults(settings);
    EXPECT_EQ(panel.findChild<QSpinBox*>(QStringLiteral("CircleSides"))->value(), 40);
    // Reopening the panel shows the defaults.
    SettingsPanel reopened(settings);
    // A new panel built on the same record also reads the defaults from it.
    EXPECT_FALSE(reopened.findChild<QCheckBox*>(QStringLiteral("IsInnerContour"))->isChecked());
}

TEST_F(SettingsFixture, ResetAnsweredYesWritesTheDefaults) {
    AppSettings settings(path);
    settings.IsInnerContour = true;
    // The saved leaf size differs from the default, so the later reload proves the file was
    // rewritten.
    settings.DownsampleLeafSize = 1.5;
    ASSERT_TRUE(settings.save());

    SettingsPanel panel(settings);
    QSignalSpy changed(&panel, &SettingsPanel::settingsChanged);
    LogCapture capture;
    const auto answer = answerNextMessageBox(QMessageBox::Yes);
    panel.resetSettings();

    EXPECT_TRUE(answer->answered);
    // Answering Yes saves at once: one settingsChanged and one success message.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(capture.texts(QtInfoMsg).contains(QStringLiteral("保存成功!")));
    AppSettings loaded(path);
    loaded.load();
    expectDefaults(loaded);
}

TEST_F(SettingsFixture, InstallationSettingsDefaultToTheStandInAndTheShippedKey) {
    AppSettings settings(path);
    settings.load();
    EXPECT_EQ(settings.SegmentationServiceUrl, QStringLiteral("http://127.0.0.1:47860"));
    // With no file, the default update key is used, and the key check accepts it.
    EXPECT_EQ(settings.UpdatePublicKey, QString::fromLatin1(Updater::DefaultPublicKey));
    EXPECT_TRUE(AppSettings::isUsablePublicKey(settings.UpdatePublicKey));
}

TEST_F(SettingsFixture, ServiceAddressFromTheFileIsCheckedAndCleaned) {
    const QString fallback = QStringLiteral("http://127.0.0.1:47860");
    struct Case {
        const char* value;
        const char* expected;
        int warnings;
    };
    // Each case gives the stored text, the address expected after load, and the number of
    // warnings.
    const Case cases[] = {
        {"http://192.168.1.20:8000", "http://192.168.1.20:8000", 0},
        {"https://seg.example.org/api/v1/", "https://seg.example.org/api/v1/", 0},
        {"  http://localhost:9000  ", "http://localhost:9000", 0},
        {"http://seg.example.org/api?token=1#top", "http://seg.example.org/api", 1}, // cleaned, said
        {"ftp://seg.example.org/", "http://127.0.0.1:47860", 1},
        {"file:///etc/passwd", "http://127.0.0.1:47860", 1},
        {"127.0.0.1:47860", "http://127.0.0.1:47860", 1}, // no scheme
        {"http://", "http://127.0.0.1:47860", 1},
        {"http://host:99999", "http://127.0.0.1:47860", 1}, // port out of range
        {"", "http://127.0.0.1:47860", 1},
    };
    // Each pass overwrites the same key, so only that case's value is in the file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        {
            // This QSettings lives in its own scope and writes to disk when destroyed, before
            // AppSettings reads the file.
            QSettings ini(path, QSettings::IniFormat);
            ini.setValue(QStringLiteral("SegmentationServiceUrl"), QString::fromUtf8(c.value));
        }
        AppSettings settings(path);
        // A fresh capture per case keeps warnings from mixing between cases.
        LogCapture capture;
        settings.load();
        EXPECT_EQ(settings.SegmentationServiceUrl, QString::fromUtf8(c.expected));
        const QStringList warnings = capture.texts(QtWarningMsg);
        // An address that is accepted unchanged gives no warning. A cleaned address, such as one
        // losing its query and fragment, gives one warning, and so does a replaced one.
        EXPECT_EQ(warnings.size(), c.warnings) << warnings.join('\n').toStdString();
        if (!warnings.isEmpty()) {
            // The warning must name the key it concerns.
            EXPECT_TRUE(warnings.first().contains(QStringLiteral("SegmentationServiceUrl")));
        }
    }
    // An address longer than any real one is refused, not cut.
    {
        QSettings ini(path, QSettings::IniFormat);
        // The nine-character prefix makes the address exceed ServiceUrlMaxLength by 9. Load
        // refuses it outright, giving the fallback address rather than a cut-down one.
        ini.setValue(QStringLiteral("SegmentationServiceUrl"),
                     QStringLiteral("http://h/") +
                         QString(AppSettings::ServiceUrlMaxLength, QLatin1Char('a')));
    }
    AppSettings settings(path);
    LogCapture capture;
    settings.load();
    EXPECT_EQ(settings.SegmentationServiceUrl, fallback);
    EXPECT_EQ(capture.texts(QtWarningMsg).size(), 1);
}

// The stored key is kept only if the key check accepts it as a 32-byte key; otherwise the built-in
// key is used.
TEST_F(SettingsFixture, UpdateKeyFromTheFileMustBeAThirtyTwoByteKey) {
    struct Case {
        const char* value;
        bool kept;
    };
    const Case cases[] = {
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", true}, // 32 bytes
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd", false},    // 30 bytes
        {"not base64 at all!", false},
        {"", false},
        {"密钥", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        {
            QSettings ini(path, QSettings::IniFormat);
            ini.setValue(QStringLiteral("UpdatePublicKey"), QString::fromUtf8(c.value));
        }
        AppSettings settings(path);
        LogCapture capture;
        settings.load();
        // A rejected key is replaced by the built-in default with one warning; an accepted key is
        // kept exactly as written.
        EXPECT_EQ(settings.UpdatePublicKey,
                  c.kept ? QString::fromUtf8(c.value) : QString::fromLatin1(Updater::DefaultPublicKey));
        EXPECT_EQ(capture.texts(QtWarningMsg).size(), c.kept ? 0 : 1);
    }
}

TEST_F(SettingsFixture, SavesKeepTheInstallationSettingsOfTheFile) {
    writeFile(
        QStringLiteral("[General]\nSegmentationServiceUrl=http://seg.example.org:9000/api\n"
                       "UpdatePublicKey=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\nCircleSides=12\n"));
    AppSettings settings(path);
    settings.load();
    EXPECT_EQ(settings.SegmentationServiceUrl, QStringLiteral("http://seg.example.org:9000/api"));

    // The panel saves its eleven values; the file keeps the two it does not show.
    SettingsPanel panel(settings);
    // Changing one editor is enough to make saveSettings write the file.
    panel.findChild<QSpinBox*>(QStringLiteral("CircleSides"))->setValue(24);
    panel.saveSettings();
    const QSettings ini(path, QSettings::IniFormat);
    // Thirteen keys: the panel's eleven plus the two installation keys already in the file, which
    // the save keeps.
    EXPECT_EQ(ini.allKeys().size(), 13);
    EXPECT_EQ(ini.value(QStringLiteral("SegmentationServiceUrl")).toString(),
              QStringLiteral("http://seg.example.org:9000/api"));
    EXPECT_EQ(settings.CircleSides, 24);
    // The save touches only preferences, so the record's service address is unchanged.
    EXPECT_EQ(settings.SegmentationServiceUrl, QStringLiteral("http://seg.example.org:9000/api"));

    // A reset puts the preferences back, not what the installation set.
    const auto answer = answerNextMessageBox(QMessageBox::No);
    // Even answered No, the reset puts CircleSides back to 40 in the record but leaves the address
    // and update key as loaded.
    panel.resetSettings();
    EXPECT_EQ(settings.CircleSides, 40);
    EXPECT_EQ(settings.SegmentationServiceUrl, QStringLiteral("http://seg.example.org:9000/api"));
    EXPECT_EQ(settings.UpdatePublicKey, QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="));
}
