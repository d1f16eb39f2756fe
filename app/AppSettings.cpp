#include "AppSettings.h"

#include <QByteArray>
#include <QDebug>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

void warnBadValue(const QSettings& ini, const QString& key, const QVariant& value, const QString& used) {
    qWarning().noquote() << QStringLiteral("配置文件 %1 中 %2 的值 \"%3\" 无法读取，已使用默认值 %4")
                                .arg(ini.fileName(), key, value.toString(), used);
}

void warnClamped(const QSettings& ini, const QString& key, const QString& value, const QString& min,
                 const QString& max, const QString& used) {
    qWarning().noquote() << QStringLiteral("配置文件 %1 中 %2 的值 %3 超出范围 [%4, %5]，已改为 %6")
                                .arg(ini.fileName(), key, value, min, max, used);
}

QString text(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool readBool(const QSettings& ini, const QString& key, bool fallback) {
    if (!ini.contains(key)) return fallback;
    const QVariant value = ini.value(key);
    if (value.type() == QVariant::Bool) return value.toBool();
    const QString word = value.toString().trimmed().toLower();
    if (word == QLatin1String("true") || word == QLatin1String("1")) return true;
    if (word == QLatin1String("false") || word == QLatin1String("0")) return false;
    warnBadValue(ini, key, value, text(fallback));
    return fallback;
}

int readInt(const QSettings& ini, const QString& key, int fallback, int min, int max) {
    if (!ini.contains(key)) return fallback;
    const QVariant value = ini.value(key);
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok) {
        warnBadValue(ini, key, value, QString::number(fallback));
        return fallback;
    }
    const qlonglong clamped = std::clamp<qlonglong>(number, min, max);
    if (clamped != number)
        warnClamped(ini, key, QString::number(number), QString::number(min), QString::number(max),
                    QString::number(clamped));
    return static_cast<int>(clamped);
}

double readDouble(const QSettings& ini, const QString& key, double fallback, double min, double max) {
    if (!ini.contains(key)) return fallback;
    const QVariant value = ini.value(key);
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        warnBadValue(ini, key, value, QString::number(fallback));
        return fallback;
    }
    const double clamped = std::clamp(number, min, max);
    if (clamped != number)
        warnClamped(ini, key, QString::number(number), QString::number(min), QString::number(max),
                    QString::number(clamped));
    return clamped;
}

QString readServiceUrl(const QSettings& ini, const QString& key, const QString& fallback) {
    if (!ini.contains(key)) return fallback;
    const QVariant value = ini.value(key);
    const QString text = value.toString().trimmed();
    const QString url = AppSettings::normalisedServiceUrl(text);
    if (url.isEmpty()) {
        warnBadValue(ini, key, value, fallback);
        return fallback;
    }
    const QUrl given(text);
    if (given.hasQuery() || given.hasFragment())
        qWarning().noquote() << QStringLiteral("配置文件 %1 中 %2 的值 \"%3\" 带有查询或片段，已改为 %4")
                                    .arg(ini.fileName(), key, text, url);
    return url;
}

QString readPublicKey(const QSettings& ini, const QString& key, const QString& fallback) {
    if (!ini.contains(key)) return fallback;
    const QVariant value = ini.value(key);
    const QString text = value.toString().trimmed();
    if (!AppSettings::isUsablePublicKey(text)) {
        warnBadValue(ini, key, value, fallback);
        return fallback;
    }
    return text;
}

} // namespace

const char* const AppSettings::DefaultSegmentationServiceUrl = "http://127.0.0.1:47860";
// The same key as Updater::DefaultPublicKey (UpdateChecker.cpp); a test keeps the two equal, and
// the release owner replaces both with the key of the release signing pair.
const char* const AppSettings::DefaultUpdatePublicKey = "g+W43AFaQf5VcdP2D3BP8SH7JMzPqKt4en7bABBw3WQ=";

QString AppSettings::normalisedServiceUrl(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > ServiceUrlMaxLength) return QString();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return QString();
    // The service's path is appended to the address; a query or fragment has no place in front of it.
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

bool AppSettings::isUsablePublicKey(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0x7f) return false;
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 32;
}

AppSettings& AppSettings::instance() {
    // Created on first use (thread-safe static initialisation) and deliberately never freed, so
    // pool tasks still running at exit never read a destroyed record.
    static AppSettings* settings = [] {
        auto* record = new AppSettings;
        record->load();
        return record;
    }();
    return *settings;
}

AppSettings::AppSettings(const QString& fileName) : file(fileName) {}

void AppSettings::resetToDefaults() {
    const AppSettings defaults(file);
    ShowAcceleration = defaults.ShowAcceleration;
    SliceThickness = defaults.SliceThickness;
    DownsampleBeforeSketch = defaults.DownsampleBeforeSketch;
    IsInnerContour = defaults.IsInnerContour;
    SimplifyLines = defaults.SimplifyLines;
    SimplifyStrength = defaults.SimplifyStrength;
    CircleSides = defaults.CircleSides;
    DenoiseMeanK = defaults.DenoiseMeanK;
    DenoiseStddevThresh = defaults.DenoiseStddevThresh;
    DownsampleLeafSize = defaults.DownsampleLeafSize;
    DownsampleEnabled = defaults.DownsampleEnabled;
}

void AppSettings::load() {
    const AppSettings defaults(file);
    const QSettings ini(file, QSettings::IniFormat);
    ShowAcceleration = readBool(ini, QStringLiteral("ShowAcceleration"), defaults.ShowAcceleration);
    SliceThickness = readInt(ini, QStringLiteral("SliceThickness"), defaults.SliceThickness,
                             SliceThicknessMin, SliceThicknessMax);
    DownsampleBeforeSketch =
        readBool(ini, QStringLiteral("DownsampleBeforeSketch"), defaults.DownsampleBeforeSketch);
    IsInnerContour = readBool(ini, QStringLiteral("IsInnerContour"), defaults.IsInnerContour);
    SimplifyLines = readBool(ini, QStringLiteral("SimplifyLines"), defaults.SimplifyLines);
    SimplifyStrength =
        static_cast<float>(readDouble(ini, QStringLiteral("SimplifyStrength"), defaults.SimplifyStrength,
                                      SimplifyStrengthMin, SimplifyStrengthMax));
    CircleSides =
        readInt(ini, QStringLiteral("CircleSides"), defaults.CircleSides, CircleSidesMin, CircleSidesMax);
    DenoiseMeanK =
        readInt(ini, QStringLiteral("DenoiseMeanK"), defaults.DenoiseMeanK, DenoiseMeanKMin, DenoiseMeanKMax);
    DenoiseStddevThresh = readDouble(ini, QStringLiteral("DenoiseStddevThresh"), defaults.DenoiseStddevThresh,
                                     DenoiseStddevThreshMin, DenoiseStddevThreshMax);
    DownsampleLeafSize = readDouble(ini, QStringLiteral("DownsampleLeafSize"), defaults.DownsampleLeafSize,
                                    DownsampleLeafSizeMin, DownsampleLeafSizeMax);
    DownsampleEnabled = readBool(ini, QStringLiteral("DownsampleEnabled"), defaults.DownsampleEnabled);
    SegmentationServiceUrl =
        readServiceUrl(ini, QStringLiteral("SegmentationServiceUrl"), defaults.SegmentationServiceUrl);
    UpdatePublicKey = readPublicKey(ini, QStringLiteral("UpdatePublicKey"), defaults.UpdatePublicKey);
}

bool AppSettings::save() {
    error.clear();
    QSettings ini(file, QSettings::IniFormat);
    ini.setValue(QStringLiteral("ShowAcceleration"), ShowAcceleration);
    ini.setValue(QStringLiteral("SliceThickness"), SliceThickness);
    ini.setValue(QStringLiteral("DownsampleBeforeSketch"), DownsampleBeforeSketch);
    ini.setValue(QStringLiteral("IsInnerContour"), IsInnerContour);
    ini.setValue(QStringLiteral("SimplifyLines"), SimplifyLines);
    // A float would be written as an opaque "@Variant(...)" blob; a plain number stays readable
    // and editable in the file. Seven significant digits round-trip a float exactly.
    ini.setValue(QStringLiteral("SimplifyStrength"), QString::number(SimplifyStrength, 'g', 7));
    ini.setValue(QStringLiteral("CircleSides"), CircleSides);
    ini.setValue(QStringLiteral("DenoiseMeanK"), DenoiseMeanK);
    ini.setValue(QStringLiteral("DenoiseStddevThresh"), DenoiseStddevThresh);
    ini.setValue(QStringLiteral("DownsampleLeafSize"), DownsampleLeafSize);
    ini.setValue(QStringLiteral("DownsampleEnabled"), DownsampleEnabled);
    ini.sync();
    if (ini.status() == QSettings::NoError) return true;

    const QFileInfo info(file);
    QString reason;
    if (info.isDir())
        reason = QStringLiteral("该路径是一个文件夹");
    else if (info.exists() && !info.isWritable())
        reason = QStringLiteral("文件只读");
    else
        reason = QStringLiteral("无法写入文件");
    error = QStringLiteral("%1: %2").arg(info.absoluteFilePath(), reason);
    qWarning().noquote() << QStringLiteral("设置保存失败:") << error;
    return false;
}
