#include "UpdateChecker.h"

#include "ArchiveSignature.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// Development key of the project; the release owner replaces it (and the settings default) with the
// key of the release signing pair.
const char* const Updater::DefaultPublicKey = "g+W43AFaQf5VcdP2D3BP8SH7JMzPqKt4en7bABBw3WQ=";

namespace {

// The replacement script. It receives every path as an argument, so no path is ever parsed by
// the shell: $1 the expanded release (the cache folder), $2 the program folder, $3 the executable,
// $4 the backup folder.
const char ReplacementScript[] =
    "#!/bin/sh\n"
    "# Written by the Morvane update checker; started as:\n"
    "#   sh update.sh CACHE_DIR PROGRAM_DIR EXECUTABLE BACKUP_DIR\n"
    "# Gives the program time to end, then copies the expanded release over the program folder\n"
    "# (subfolders, hidden files, modes). Every file the release replaces is first kept in the backup\n"
    "# folder; the copy stops at its first error, puts the kept files back and starts the program as it\n"
    "# was. The backup folder stays after an update, for a rollback by hand. The script deletes itself.\n"
    "set -u\n"
    "release=$1 program=$2 executable=$3 backup=$4 kept=no\n"
    "sleep 2\n"
    "restart() { \"$executable\" </dev/null >/dev/null 2>&1 & rm -f -- \"$0\"; }\n"
    "fail() {\n"
    "  echo \"update failed: $1\" >&2\n"
    "  [ \"$kept\" = yes ] && cp -R -p -f -- \"$backup/.\" \"$program/\"\n"
    "  restart\n"
    "  exit 1\n"
    "}\n"
    "cd \"$release\" || fail \"no release folder\"\n"
    "rm -rf -- \"$backup\" && mkdir -p -- \"$backup\" || { echo \"update failed: no backup folder\" >&2; "
    "restart; exit 1; }\n"
    "# Keep what will be replaced: each file of the release that the program folder has.\n"
    "failed=$(find . -type f -exec test -e \"$program/{}\" \\; ! -exec sh -c "
    "'mkdir -p -- \"$(dirname -- \"$1\")\" && cp -p -- \"$2\" \"$1\"' sh \"$backup/{}\" \"$program/{}\" \\; "
    "-print -quit) || fail \"backup\"\n"
    "[ -z \"$failed\" ] || fail \"cannot keep $failed\"\n"
    "kept=yes\n"
    "failed=$(find . -type d ! -exec mkdir -p -- \"$program/{}\" \\; -print -quit) || fail \"folders\"\n"
    "[ -z \"$failed\" ] || fail \"cannot create $failed\"\n"
    "failed=$(find . ! -type d ! -exec cp -p -f -- {} \"$program/{}\" \\; -print -quit) || fail \"copy\"\n"
    "[ -z \"$failed\" ] || fail \"cannot copy $failed\"\n"
    "restart\n";

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// A version part as a digit string without leading zeros; "0" for anything that is not a number.
QString numericPart(const QStringList& parts, int i) {
    if (i >= parts.size()) return QStringLiteral("0");
    const QString part = parts.at(i).trimmed();
    if (part.isEmpty()) return QStringLiteral("0");
    for (const QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QStringLiteral("0");
    int first = 0;
    while (first < part.size() - 1 && part.at(first) == QLatin1Char('0'))
        ++first;
    return part.mid(first);
}

struct ProcessRun {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString errorString;
};

// Runs a program with separate arguments in `workingDir`, without input, and waits at most
// `timeoutMs`; a program still running then is killed.
ProcessRun runProcess(const QString& program, const QStringList& arguments, const QString& workingDir,
                      int timeoutMs) {
    ProcessRun run;
    QProcess process;
    process.setWorkingDirectory(workingDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(std::max(timeoutMs, 1000))) {
        run.errorString = process.errorString();
        return run;
    }
    run.started = true;
    if (!process.waitForFinished(std::max(timeoutMs, 1))) {
        run.timedOut = true;
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (process.exitStatus() != QProcess::NormalExit) run.errorString = process.errorString();
    return run;
}

// What a child printed, shortened for one log line.
QString processText(const ProcessRun& run) {
    QByteArray text = run.err.trimmed();
    if (text.isEmpty()) text = run.out.trimmed();
    QString result = QString::fromUtf8(text.right(2000)).simplified();
    if (result.isEmpty()) result = run.errorString;
    if (result.isEmpty()) result = QStringLiteral("退出码 %1").arg(run.exitCode);
    return result;
}

// The error of a reply for a log line, with the HTTP status when there was one.
QString replyError(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return reply->errorString();
    return QStringLiteral("HTTP %1: %2").arg(status.toInt()).arg(reply->errorString());
}

// Removes a file, a symbolic link (never what it points to) or a folder tree.
bool removeEntry(const QFileInfo& info) {
    if (info.isSymLink() || !info.isDir()) return QFile::remove(info.absoluteFilePath());
    return QDir(info.absoluteFilePath()).removeRecursively();
}

} // namespace

UpdaterConfig::UpdaterConfig() : publicKey(QString::fromLatin1(Updater::DefaultPublicKey)) {}

Updater::Updater(const UpdaterConfig& config, QObject* parent) : QObject(parent), config_(config) {
    publicKey_ = ArchiveSignature::decodePublicKey(config_.publicKey);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!current_) return;
        failRunning(archiveFile_ ? "下载失败:" : "网络请求不可用,当前最新版本获取失败!",
                    archiveFile_ ? QStringLiteral("下载超时") : QStringLiteral("请求超时"));
    });
    // A server that trickles the archive never stalls; the whole download has a deadline too.
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (current_ && archiveFile_)
            failRunning("下载失败:",
                        QStringLiteral("下载超过总时限 %1 秒").arg(config_.downloadTotalTimeoutMs / 1000));
    });
}

Updater::~Updater() {
    if (current_) {
        disconnect(current_, nullptr, this, nullptr);
        current_->abort();
        current_->deleteLater();
    }
}

QString Updater::programDir() const {
    return config_.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : config_.programDir;
}

QString Updater::cacheDir() const {
    return programDir() + QLatin1Char('/') + cacheFolderName();
}

QString Updater::archivePath() const {
    return cacheDir() + QLatin1Char('/') + archiveFileName();
}

QString Updater::scriptPath() const {
    return programDir() + QLatin1Char('/') + scriptFileName();
}

QString Updater::backupDir() const {
    return programDir() + QLatin1Char('/') + backupFolderName();
}

Updater::FileIdentity Updater::identityOf(const QString& path) {
    FileIdentity id;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

bool Updater::archiveUnchanged() const {
    const FileIdentity now = identityOf(archivePath());
    return now.size >= 0 && now == verified_;
}

bool Updater::makePrivateCacheDir(QString* problem) const {
    const QByteArray path = QFile::encodeName(cacheDir());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *problem = QStringLiteral("无法创建缓存目录 %1").arg(cacheDir());
        return false;
    }
    // A folder others can write (or a link to one) would let them swap the verified archive
    // before it is expanded, or the release before it is copied.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        *problem = QStringLiteral("缓存目录不是本用户的文件夹: %1").arg(cacheDir());
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        *problem = QStringLiteral("无法设置缓存目录权限: %1").arg(cacheDir());
        return false;
    }
    return true;
}

int Updater::compareVersions(const QString& a, const QString& b) {
    const QStringList partsA = a.split(QLatin1Char('.'));
    const QStringList partsB = b.split(QLatin1Char('.'));
    const int n = std::max(partsA.size(), partsB.size());
    for (int i = 0; i < n; ++i) {
        const QString x = numericPart(partsA, i);
        const QString y = numericPart(partsB, i);
        // Digit strings without leading zeros: the longer is the larger, else compare by text.
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        const int c = x.compare(y);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

bool Updater::isNewerVersion(const QString& serverVersion, const QString& currentVersion) const {
    return compareVersions(serverVersion, currentVersion) > 0;
}

bool Updater::isAllowedAddress(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

bool Updater::isSafeEntryName(const QString& name) {
    if (name.isEmpty()) return false;
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = name.split(separators);
    // A drive letter ("C:") makes a path absolute where the archive may have been made.
    const QString& first = parts.first();
    if (first.size() == 2 && first.at(1) == QLatin1Char(':') && first.at(0).isLetter()) return false;
    for (const QString& part : parts)
        if (part == QLatin1String("..")) return false;
    return true;
}

Updater::VersionInfo Updater::parseVersionReply(const QByteArray& body, qint64 maxBytes) {
    VersionInfo info;
    if (body.size() > maxBytes) {
        info.problem = QStringLiteral("版本信息超过大小上限: %1 字节").arg(maxBytes);
        return info;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        info.problem =
            QStringLiteral("版本信息无法解析: %1 (位置 %2)").arg(error.errorString()).arg(error.offset);
        return info;
    }
    if (!document.isObject()) {
        info.problem = QStringLiteral("版本信息不是 JSON 对象");
        return info;
    }
    const QJsonObject object = document.object();
    info.version = object.value(QLatin1String("version")).toString();
    info.downloadUrl = object.value(QLatin1String("downloadUrl")).toString();
    info.signature = object.value(QLatin1String("signature")).toString();
    if (!object.value(QLatin1String("version")).isString())
        info.problem = QStringLiteral("版本信息缺少字段: version");
    return info;
}

void Updater::useProxyFor(const QUrl& url) {
    // Addresses on this machine are reached directly, whatever proxy the system names.
    manager_.setProxy(isLoopbackHost(url.host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                 : QNetworkProxy(QNetworkProxy::DefaultProxy));
}

void Updater::failRunning(const char* head, const QString& detail) {
    if (!current_ || failHead_) return;
    failHead_ = head;
    failDetail_ = detail;
    timer_.stop();
    current_->abort(); // finished follows, possibly at once
}

void Updater::watchRedirects(QNetworkReply* reply) {
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
        if (reply != current_) return;
        if (!isAllowedAddress(target)) {
            failRunning(archiveFile_ ? "下载失败:" : "网络请求不可用,当前最新版本获取失败!",
                        QStringLiteral("重定向地址不安全: %1").arg(target.toDisplayString()));
            return;
        }
        emit reply->redirectAllowed();
    });
}

bool Updater::checkForUpdates(const QUrl& versionUrl) {
    if (busy_) {
        qWarning() << "更新检查正在进行，忽略新的请求";
        return false;
    }
    if (!isAllowedAddress(versionUrl)) {
        qWarning() << "更新地址不安全,拒绝请求:" << versionUrl.toDisplayString();
        result_ = Result::Failed;
        return false;
    }
    busy_ = true;
    result_ = Result::Running;
    failHead_ = nullptr;
    failDetail_.clear();
    QNetworkReply* reply = startRequest(versionUrl);
    const qint64 cap = config_.maxVersionReplyBytes;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply, cap](qint64 received, qint64 total) {
        if (reply == current_ && (received > cap || total > cap))
            failRunning("版本信息超过大小上限:", QStringLiteral("%1 字节").arg(cap));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onVersionCheckFinished(reply); });
    timer_.start(config_.versionTimeoutMs);
    return true;
}

bool Updater::askUser(const QString& currentVersion, const QString& serverVersion) const {
    if (config_.confirm) return config_.confirm(currentVersion, serverVersion);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning() << "没有图形界面，无法询问是否更新";
        return false;
    }
    const QString text =
        QStringLiteral("当前版本: %1\n服务器版本: %2\n是否更新?").arg(currentVersion, serverVersion);
    return QMessageBox::question(nullptr, QStringLiteral("发现新版本"), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QNetworkReply* Updater::startRequest(const QUrl& url) {
    useProxyFor(url);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = manager_.get(request);
    current_ = reply;
    watchRedirects(reply);
    return reply;
}

bool Updater::takeReply(QNetworkReply* reply, const char* networkFailure) {
    if (!reply) return false;
    reply->deleteLater();
    if (busy_ && reply != current_) return false; // a stray reply while another pass runs
    disconnect(reply, nullptr, this, nullptr);
    timer_.stop();
    deadline_.stop();
    current_ = nullptr;
    busy_ = true;

    if (failHead_) {
        qWarning() << failHead_ << failDetail_;
        finishPass(Result::Failed);
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << networkFailure << replyError(reply);
        finishPass(Result::Failed);
        return false;
    }
    return true;
}

void Updater::onVersionCheckFinished(QNetworkReply* reply) {
    if (!takeReply(reply, "网络请求不可用,当前最新版本获取失败!")) return;
    const VersionInfo info =
        parseVersionReply(reply->read(config_.maxVersionReplyBytes + 1), config_.maxVersionReplyBytes);
    if (!info.problem.isEmpty()) {
        qWarning().noquote() << info.problem;
        finishPass(Result::Failed);
        return;
    }
    const QString current =
        config_.currentVersion.isEmpty() ? QCoreApplication::applicationVersion() : config_.currentVersion;
    if (!isNewerVersion(info.version, current)) {
        finishPass(Result::UpToDate);
        return;
    }

    // An update that could not be applied safely is not offered.
    if (info.downloadUrl.isEmpty()) {
        qWarning() << "版本信息缺少字段: downloadUrl";
        finishPass(Result::Failed);
        return;
    }
    const QUrl url(info.downloadUrl, QUrl::StrictMode);
    if (!isAllowedAddress(url)) {
        qWarning() << "更新地址不安全,拒绝下载:" << info.downloadUrl;
        finishPass(Result::Failed);
        return;
    }
    const QByteArray signature = ArchiveSignature::decodeSignature(info.signature);
    if (signature.isEmpty()) {
        qWarning() << "更新包缺少有效签名,拒绝更新";
        finishPass(Result::Failed);
        return;
    }
    if (publicKey_.isEmpty()) {
        qWarning() << "更新公钥无效,拒绝更新";
        finishPass(Result::Failed);
        return;
    }
    // The signature covers the version; one that cannot stand in the signed statement is refused.
    if (!ArchiveSignature::isSignableVersion(info.version)) {
        qWarning() << "版本号无法签名,拒绝更新:" << info.version.left(80);
        finishPass(Result::Failed);
        return;
    }

    if (!askUser(current, info.version)) {
        qInfo() << "用户取消更新";
        finishPass(Result::Declined);
        return;
    }
    qInfo() << "用户选择更新，开始下载...";
    startDownload(url, info.version, signature);
}

bool Updater::openArchiveFile() {
    if (archiveFile_) return true;
    QString problem;
    if (!QDir().mkpath(programDir()) || !makePrivateCacheDir(&problem)) {
        qWarning() << "无法保存压缩包:"
                   << (problem.isEmpty() ? QStringLiteral("无法创建缓存目录 %1").arg(cacheDir()) : problem);
        return false;
    }
    qInfo() << "下载压缩包到:" << archivePath();
    // Written beside the archive and renamed over it only when complete, so a failed download
    // leaves no archive behind.
    archiveFile_ = std::make_unique<QSaveFile>(archivePath());
    archiveBytes_ = 0;
    if (!archiveFile_->open(QIODevice::WriteOnly)) {
        qWarning() << "无法保存压缩包:" << archiveFile_->errorString();
        archiveFile_.reset();
        return false;
    }
    return true;
}

const char* Updater::appendToArchive(const QByteArray& bytes, QString* detail) {
    if (bytes.isEmpty()) return nullptr;
    archiveBytes_ += bytes.size();
    if (archiveBytes_ > config_.maxArchiveBytes) {
        *detail = QStringLiteral("更新包超过大小上限 %1 字节").arg(config_.maxArchiveBytes);
        return "下载失败:";
    }
    if (archiveFile_->write(bytes) != bytes.size()) {
        *detail = archiveFile_->errorString();
        return "无法保存压缩包:";
    }
    return nullptr;
}

void Updater::startDownload(const QUrl& url, const QString& version, const QByteArray& signature) {
    if (!openArchiveFile()) {
        finishPass(Result::Failed);
        return;
    }
    signature_ = signature;
    version_ = version;
    failHead_ = nullptr;
    failDetail_.clear();
    QNetworkReply* reply = startRequest(url);
    const qint64 cap = config_.maxArchiveBytes;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, cap] {
        if (reply != current_) return;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > cap) failRunning("下载失败:", QStringLiteral("更新包超过大小上限 %1 字节").arg(cap));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != current_ || failHead_) return;
        timer_.start(config_.downloadStallTimeoutMs);
        QString detail;
        if (const char* head = appendToArchive(reply->readAll(), &detail)) failRunning(head, detail);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onDownloadFinished(reply); });
    timer_.start(config_.downloadStallTimeoutMs);
    deadline_.start(config_.downloadTotalTimeoutMs);
}

void Updater::onDownloadFinished(QNetworkReply* reply) {
    if (!takeReply(reply, "下载失败:")) return;
    if (!openArchiveFile()) {
        finishPass(Result::Failed);
        return;
    }
    // Whatever was not yet streamed into the file (all of it when the reply was not ours). Its size
    // is checked before it is read: the reply holds it in memory already, a copy would double it.
    QString detail;
    const char* head = nullptr;
    if (archiveBytes_ + reply->bytesAvailable() > config_.maxArchiveBytes) {
        head = "下载失败:";
        detail = QStringLiteral("更新包超过大小上限 %1 字节").arg(config_.maxArchiveBytes);
    } else {
        head = appendToArchive(reply->readAll(), &detail);
    }
    if (head) {
        qWarning() << head << detail;
        finishPass(Result::Failed);
        return;
    }
    if (!archiveFile_->commit()) {
        qWarning() << "无法保存压缩包:" << archiveFile_->errorString();
        finishPass(Result::Failed);
        return;
    }
    archiveFile_.reset();
    qInfo() << "下载完成";

    if (!verifyArchive() || !checkArchiveEntries() || !expandArchive()) {
        finishPass(Result::Failed);
        return;
    }
    qInfo() << "解压完成，开始应用更新";
    QFile::remove(archivePath());
    finishPass(applyUpdate() ? Result::Started : Result::Failed);
}

bool Updater::verifyArchive() {
    QString error;
    if (publicKey_.isEmpty()) error = QStringLiteral("公钥无效");
    if (error.isEmpty()) {
        // The identity is taken from the open file, so it is the file whose bytes were hashed.
        QFile archive(archivePath());
        if (!archive.open(QIODevice::ReadOnly)) {
            error = archive.errorString();
        } else {
            const FileIdentity before = identityOf(archivePath());
            const QByteArray sha256 = ArchiveSignature::sha256Of(archive);
            if (ArchiveSignature::verifyRelease(version_, sha256, signature_, publicKey_, &error)) {
                verified_ = before;
                if (before.size == archive.size() && archiveUnchanged()) return true;
                error = QStringLiteral("更新包在校验时被改动");
            }
        }
    }
    QFile::remove(archivePath());
    qWarning() << "更新包签名校验失败,已删除:" << archivePath() << error;
    return false;
}

bool Updater::checkArchiveEntries() {
    if (!archiveUnchanged()) {
        QFile::remove(archivePath());
        qWarning() << "更新包签名校验失败,已删除:" << archivePath() << QStringLiteral("更新包在校验后被改动");
        return false;
    }
    // unzip runs inside the cache folder on the bare file name, so no path of ours is read as one
    // of its wildcard patterns.
    const ProcessRun names = runProcess(config_.unzipProgram, {QStringLiteral("-Z1"), archiveFileName()},
                                        cacheDir(), config_.expandTimeoutMs);
    if (!names.started || names.timedOut || names.exitCode != 0) {
        QFile::remove(archivePath());
        qWarning() << "无法读取压缩包目录:" << (names.timedOut ? QStringLiteral("超时") : processText(names));
        return false;
    }
    QStringList entries = QString::fromUtf8(names.out).split(QLatin1Char('\n'));
    if (!entries.isEmpty() && entries.last().isEmpty()) entries.removeLast();
    bool ok = !entries.isEmpty();
    QString refused = ok ? QString() : QStringLiteral("(空压缩包)");
    for (const QString& entry : entries) {
        // An entry named like the archive would overwrite it while it is being read; one in the
        // backup or cache folder would overwrite what the script keeps or copies.
        const QString top = QDir::cleanPath(entry).section(QLatin1Char('/'), 0, 0);
        if (!isSafeEntryName(entry) || QDir::cleanPath(entry) == archiveFileName() ||
            top == backupFolderName() || top == cacheFolderName()) {
            ok = false;
            refused = entry;
            break;
        }
    }
    if (!ok) {
        QFile::remove(archivePath());
        qWarning() << "更新包含有不安全的条目,拒绝解压:" << refused;
        return false;
    }

    // Symbolic links could point the files that follow out of the cache folder; the short listing
    // shows them with the Unix type letter "l".
    const ProcessRun listing = runProcess(config_.unzipProgram, {QStringLiteral("-Z"), archiveFileName()},
                                          cacheDir(), config_.expandTimeoutMs);
    if (!listing.started || listing.timedOut || listing.exitCode != 0) {
        QFile::remove(archivePath());
        qWarning() << "无法读取压缩包目录:"
                   << (listing.timedOut ? QStringLiteral("超时") : processText(listing));
        return false;
    }
    static const QRegularExpression symlinkLine(QStringLiteral("^l[-rwxsStT]{9}\\s"),
                                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch link = symlinkLine.match(QString::fromUtf8(listing.out));
    if (link.hasMatch()) {
        QFile::remove(archivePath());
        const int end = listing.out.indexOf('\n', link.capturedStart());
        qWarning() << "更新包含有符号链接,拒绝解压:"
                   << QString::fromUtf8(listing.out.mid(link.capturedStart(), end - link.capturedStart()));
        return false;
    }
    return true;
}

bool Updater::clearCacheExceptArchive() {
    bool ok = true;
    const QFileInfoList infos =
        QDir(cacheDir()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : infos)
        if (info.fileName() != archiveFileName() && !removeEntry(info)) ok = false;
    return ok;
}

bool Updater::expandArchive() {
    // The cache folder is copied over the program whole: leftovers of an earlier pass must not ride along.
    if (!clearCacheExceptArchive()) {
        qWarning() << "解压失败:" << QStringLiteral("无法清空缓存目录 %1").arg(cacheDir());
        return false;
    }
    if (!archiveUnchanged()) {
        QFile::remove(archivePath());
        qWarning() << "解压失败:" << QStringLiteral("更新包在校验后被改动");
        return false;
    }
    const ProcessRun run =
        runProcess(config_.unzipProgram, {QStringLiteral("-q"), QStringLiteral("-o"), archiveFileName()},
                   cacheDir(), config_.expandTimeoutMs);
    if (run.timedOut) {
        clearCacheExceptArchive();
        qWarning() << "解压超时,已终止,不应用更新:" << config_.expandTimeoutMs << "毫秒";
        return false;
    }
    if (!run.started || run.exitCode != 0) {
        clearCacheExceptArchive();
        qWarning() << "解压失败:" << processText(run);
        return false;
    }
    // The listing was checked; this catches what it could not show.
    QDirIterator it(cacheDir(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink()) {
            const QString name = QDir(cacheDir()).relativeFilePath(it.filePath());
            clearCacheExceptArchive();
            qWarning() << "更新包含有符号链接,拒绝解压:" << name;
            return false;
        }
    }
    return true;
}

bool Updater::applyUpdate() {
    const QString program = programDir();
    const QString cache = cacheDir();
    qInfo() << "程序根路径:" << program;
    qInfo() << "缓存目录:" << cache;
    if (!QDir(cache).exists()) {
        qWarning() << "缓存目录不存在，无法应用更新";
        return false;
    }
    QFile script(scriptPath());
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "无法创建更新脚本:" << script.errorString();
        return false;
    }
    const qint64 size = qint64(sizeof(ReplacementScript)) - 1;
    if (script.write(ReplacementScript, size) != size || !script.flush()) {
        qWarning() << "无法创建更新脚本:" << script.errorString();
        script.close();
        script.remove();
        return false;
    }
    script.close();
    qInfo() << "更新脚本已生成，开始执行...";

    const QString executable =
        config_.executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : config_.executablePath;
    const QStringList arguments{scriptPath(), cache, program, executable, backupDir()};
    const bool started = config_.startDetached
                             ? config_.startDetached(config_.shellProgram, arguments, program)
                             : QProcess::startDetached(config_.shellProgram, arguments, program);
    if (!started) {
        qWarning() << "无法启动更新脚本:" << scriptPath();
        script.remove();
        return false;
    }
    if (config_.quit)
        config_.quit();
    else
        QCoreApplication::quit();
    return true;
}

void Updater::finishPass(Result result) {
    timer_.stop();
    deadline_.stop();
    version_.clear();
    verified_ = FileIdentity();
    current_ = nullptr;
    archiveFile_.reset(); // an uncommitted download is discarded
    archiveBytes_ = 0;
    signature_.clear();
    failHead_ = nullptr;
    failDetail_.clear();
    busy_ = false;
    result_ = result;
}
