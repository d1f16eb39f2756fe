#pragma once
// The program's one record of user preferences, kept in "config.ini" (INI format) in the working
// directory, which main() makes the executable's directory.
//
// Threads: the record has no lock. It is written on the GUI thread only (settings panel, the
// denoise and downsample dialogs); pool tasks read single fields of it.
//
// Values read from the file are checked: a value outside the range the settings panel offers is
// clamped into it, an unreadable value falls back to its default; each correction is logged as a
// warning, so the record never holds a value the program cannot work with.
//
// Besides the eleven preferences that the settings panel edits, the file may hold two settings of
// the installation, set by editing "config.ini" by hand: "SegmentationServiceUrl" (where the
// preview window sends its images) and "UpdatePublicKey" (the key release archives are signed
// with). The program reads them but never writes them, so a fresh file holds the eleven keys only,
// and a save of the panel keeps whatever the file says for them.
#include <QString>

class AppSettings {
public:
    // Ranges of the settings panel's editors; loading clamps into them as well.
    static constexpr int SliceThicknessMin = 1, SliceThicknessMax = 2000; // centimetres
    static constexpr double SimplifyStrengthMin = 0.1, SimplifyStrengthMax = 20.0;
    static constexpr int CircleSidesMin = 3, CircleSidesMax = 100;
    static constexpr int DenoiseMeanKMin = 10, DenoiseMeanKMax = 200;
    static constexpr double DenoiseStddevThreshMin = 0.5, DenoiseStddevThreshMax = 5.0;
    static constexpr double DownsampleLeafSizeMin = 0.01, DownsampleLeafSizeMax = 2.0; // metres
    static constexpr int ServiceUrlMaxLength = 2048;                                   // characters

    // Defaults of the installation settings: the stand-in segmentation server on this machine,
    // and the public key that ships with the program (the update checker's own default).
    static const char* const DefaultSegmentationServiceUrl;
    static const char* const DefaultUpdatePublicKey;

    // The service address as the program uses it: an absolute http or https address with a host,
    // at most ServiceUrlMaxLength characters, surrounding blanks, query and fragment removed.
    // Empty when `text` is no such address.
    static QString normalisedServiceUrl(const QString& text);
    // Whether `text` is the base64 form of a 32-byte Ed25519 public key.
    static bool isUsablePublicKey(const QString& text);

    // The process-wide record: created and loaded from "config.ini" on the first call, never freed.
    static AppSettings& instance();

    // A record holding the defaults, bound to the given INI file (relative paths are taken from
    // the working directory at each load and save). The program uses instance(); tests use files
    // of their own.
    explicit AppSettings(const QString& fileName = QStringLiteral("config.ini"));

    // Reads the eleven keys and the two installation settings; a missing key gives its default.
    void load();
    // Writes the eleven keys (other keys of the file stay as they are). Returns false when the
    // file could not be written, with the reason in lastError(); the failure is also logged as a
    // warning.
    bool save();
    // Puts the eleven preferences back to their defaults (the file is not touched). The
    // installation settings keep what the file said, as no panel shows them.
    void resetToDefaults();

    QString fileName() const { return file; }
    QString lastError() const { return error; }

    // Fields, named as their keys in "config.ini".
    bool ShowAcceleration = true;
    int SliceThickness = 20; // centimetres
    bool DownsampleBeforeSketch = true;
    bool IsInnerContour = false;
    bool SimplifyLines = true;
    float SimplifyStrength = 2.0f;
    int CircleSides = 40;
    int DenoiseMeanK = 50;
    double DenoiseStddevThresh = 1.0;
    double DownsampleLeafSize = 0.1; // metres
    bool DownsampleEnabled = true;

    // Installation settings (read from the file only).
    QString SegmentationServiceUrl = QString::fromLatin1(DefaultSegmentationServiceUrl);
    QString UpdatePublicKey = QString::fromLatin1(DefaultUpdatePublicKey); // base64 of 32 bytes

private:
    QString file;
    QString error;
};
