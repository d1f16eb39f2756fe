#pragma once
// The update checker. It compares the program's version with the one an update service announces,
// asks the user, downloads the release archive, checks its Ed25519 signature, expands it with
// `unzip` into the cache folder beside the executable ("dv_cache") and hands over to a small `sh`
// script that copies the release over the program folder and starts the program again.
//
// Nothing in the program starts a check; a caller creates an `Updater` and calls `checkForUpdates`
// (or connects a reply of its own to `onVersionCheckFinished`).
//
// The version reply is a JSON object:
//     {"version": "1.3.0",
//      "downloadUrl": "https://example.org/morvane-1.3.0.zip",
//      "signature": "<base64 of the 64-byte Ed25519 signature of the release statement>"}
// Other members are ignored. The signature covers the announced version together with the
// archive's SHA-256, so an older signed archive cannot be announced as a newer version; see
// ArchiveSignature.h for how a release is signed.
//
// Safety rules of a pass:
// - Addresses (the version request, the archive and every redirect) must be https, or http on
//   this machine only (127.0.0.0/8, ::1, "localhost").
// - The version reply and the archive have size caps; both requests have timeouts.
// - An archive without a valid signature for the announced version is never expanded. Entries with
//   absolute paths, ".." components or symbolic links are refused before anything is expanded.
// - The cache folder is private (mode 0700, owned by this user, not a link), and the archive is
//   expanded only while its path still names the very file that was verified.
// - The download has a total deadline besides the stall timeout.
// - The replacement script keeps every file it replaces in "dv_backup" beside the program, stops at
//   its first error and then puts those files back and starts the program as it was.
// - Child processes get their paths as separate arguments, never inside one command string.
// - An expansion that fails or has not finished in time is removed again; nothing is applied.
//
// Every failure ends the pass with one warning line in the log and leaves the installed program
// untouched. Everything runs on the thread of the Updater (the GUI thread); the expansion is awaited
// synchronously, as the copy that follows cannot start before it is complete.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkReply;

// Where the Updater works and how long it waits. Every member has a working default; tests point
// the folders into temporary directories and replace the question box, the launcher and the quit.
struct UpdaterConfig {
    // The program folder and the executable; empty: those of the running program.
    QString programDir;
    QString executablePath;
    // The installed version; empty: the application's version.
    QString currentVersion;
    // Base64 of the raw 32-byte Ed25519 public key that release archives are signed with
    // (settings key "UpdatePublicKey").
    QString publicKey;

    QString unzipProgram = QStringLiteral("unzip");
    QString shellProgram = QStringLiteral("/bin/sh");

    int versionTimeoutMs = 15000;            // the whole version request
    int downloadStallTimeoutMs = 60000;      // the archive download without any data arriving
    int downloadTotalTimeoutMs = 30 * 60000; // the whole archive download
    int expandTimeoutMs = 30000;             // listing, and again expanding, the archive

    qint64 maxVersionReplyBytes = 64 * 1024;
    qint64 maxArchiveBytes = qint64(1) << 30; // 1 GiB

    // Asks whether to update; empty: the question box "发现新版本".
    std::function<bool(const QString& currentVersion, const QString& serverVersion)> confirm;
    // Starts a program detached; empty: QProcess::startDetached.
    std::function<bool(const QString& program, const QStringList& arguments, const QString& workingDir)>
        startDetached;
    // Ends the program once the replacement script runs; empty: QCoreApplication::quit.
    std::function<void()> quit;

    UpdaterConfig();
};

class Updater : public QObject {
    Q_OBJECT
public:
    // The public key that ships with the program (base64 of the raw Ed25519 key), the default of
    // the settings key "UpdatePublicKey".
    static const char* const DefaultPublicKey;

    // Names inside the program folder.
    static QString cacheFolderName() { return QStringLiteral("dv_cache"); }
    static QString archiveFileName() { return QStringLiteral("update.zip"); }
    static QString scriptFileName() { return QStringLiteral("update.sh"); }
    static QString backupFolderName() { return QStringLiteral("dv_backup"); }

    // How the last pass ended (for callers and tests; the log carries the details).
    enum class Result { None, Running, UpToDate, Declined, Failed, Started };

    // What a version reply announces. `problem` is empty when the reply is usable for comparing;
    // members that are missing read as empty.
    struct VersionInfo {
        QString version;
        QString downloadUrl;
        QString signature;
        QString problem;
    };

    explicit Updater(const UpdaterConfig& config = UpdaterConfig(), QObject* parent = nullptr);
    ~Updater() override;

    const UpdaterConfig& config() const { return config_; }
    QString programDir() const;
    QString cacheDir() const;
    QString archivePath() const;
    QString scriptPath() const;
    QString backupDir() const;

    // Sends the version request. Returns false (with a warning line) when the address is not
    // allowed or a pass is already running.
    bool checkForUpdates(const QUrl& versionUrl);
    bool isBusy() const { return busy_; }
    Result lastResult() const { return result_; }

    // -1, 0 or 1: `a` older than, equal to or newer than `b`. Dot-separated parts compared as
    // numbers from the first; a missing part or one that is not all digits counts as 0.
    static int compareVersions(const QString& a, const QString& b);
    // https anywhere, http only to this machine; nothing else.
    static bool isAllowedAddress(const QUrl& url);
    // Whether an archive entry name stays inside the folder it is expanded into: not empty, not
    // absolute, no ".." component ("/" and "\" both count as separators).
    static bool isSafeEntryName(const QString& name);
    // Reads a version reply body (at most `maxBytes`).
    static VersionInfo parseVersionReply(const QByteArray& body, qint64 maxBytes);

public slots:
    // Whether the server's version is newer than the current one.
    bool isNewerVersion(const QString& serverVersion, const QString& currentVersion) const;
    // Handles the reply of a version check; the reply is deleted later.
    void onVersionCheckFinished(QNetworkReply* reply);

public:
    // Handles the reply of the archive download; the reply is deleted later.
    void onDownloadFinished(QNetworkReply* reply);
    // Writes and starts the replacement script and ends the program.
    bool applyUpdate();

private:
    void startDownload(const QUrl& url, const QString& version, const QByteArray& signature);
    // Creates the cache folder when missing and makes sure only this user can write it.
    bool makePrivateCacheDir(QString* problem) const;
    // Whether the archive path still names the file that was verified.
    bool archiveUnchanged() const;
    // Sends the pass's GET request (proxy chosen for the URL, every redirect checked) and makes it
    // the running one.
    QNetworkReply* startRequest(const QUrl& url);
    void watchRedirects(QNetworkReply* reply);
    void failRunning(const char* head, const QString& detail);
    bool openArchiveFile();
    // Writes downloaded bytes; on failure returns the head of the warning line and fills `detail`.
    const char* appendToArchive(const QByteArray& bytes, QString* detail);
    void useProxyFor(const QUrl& url);
    bool askUser(const QString& currentVersion, const QString& serverVersion) const;
    bool verifyArchive();
    bool checkArchiveEntries();
    bool expandArchive();
    bool clearCacheExceptArchive();
    void finishPass(Result result);
    // Takes a finished reply of the running pass: false when it is a stray reply, or when the pass
    // failed (the warning written with `networkFailure` for a network error, and the pass finished).
    bool takeReply(QNetworkReply* reply, const char* networkFailure);

    UpdaterConfig config_;
    QByteArray publicKey_;
    QNetworkAccessManager manager_;
    // The request of the running pass, its archive file while downloading, the announced signature,
    // and why this object aborted the request (the head of the warning line and its detail).
    QPointer<QNetworkReply> current_;
    std::unique_ptr<QSaveFile> archiveFile_;
    qint64 archiveBytes_ = 0;
    QByteArray signature_;
    QString version_;
    // Identity of the verified archive (device, inode, size, modification time in ns).
    struct FileIdentity {
        quint64 device = 0, inode = 0;
        qint64 size = -1, modified = 0;
        bool operator==(const FileIdentity& o) const {
            return device == o.device && inode == o.inode && size == o.size && modified == o.modified;
        }
    };
    static FileIdentity identityOf(const QString& path);
    FileIdentity verified_;
    QTimer deadline_;
    const char* failHead_ = nullptr;
    QString failDetail_;
    QTimer timer_;
    bool busy_ = false;
    Result result_ = Result::None;
};
