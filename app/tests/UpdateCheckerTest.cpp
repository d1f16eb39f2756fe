// The update checker: version comparison, address and entry rules, signatures, and whole passes
// against a small HTTP server on 127.0.0.1 serving a version reply and a zip archive built here,
// signed with a key pair made here. Program and cache folders live in temporary folders; the
// replacement script is started by the test itself, never by the Updater.
#include "testing/LogCapture.h"
#include "ArchiveSignature.h"
#include "UpdateChecker.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

// Readable failure messages for Qt strings.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
// These overloads sit in the same namespace as QString and QStringList, so googletest finds them
// by argument-dependent lookup and prints a failed comparison as quoted text or as a braced,
// comma-joined list instead of raw bytes.
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}
QT_END_NAMESPACE

namespace {

// Both the Updater and the local HttpServer need a Qt application object for their event
// processing; later calls find the first instance and return at once.
void ensureCoreApplication() {
    if (QCoreApplication::instance()) return;
    // argc and argv are static because QCoreApplication keeps a reference to argc and the argv
    // pointers for as long as it lives, which here is the whole process.
    static int argc = 1;
    static char name[] = "updater_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives until the process ends
}

// An Ed25519 key pair made in memory.
class TestKey {
public:
    // On any failure in creating or generating the key, key_ stays null and ok() reports false;
    // each test asserts ok() before it signs or exports with the key.
    TestKey() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY* key = nullptr;
        if (context && EVP_PKEY_keygen_init(context) == 1) EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
        key_.reset(key);
    }
    bool ok() const { return key_ != nullptr; }
    QByteArray publicRaw() const {
        // An Ed25519 public key is 32 bytes, so the buffer is sized up front; size is the in/out
        // length that OpenSSL reads as capacity and sets to the bytes written.
        QByteArray raw(32, '\0');
        std::size_t size = std::size_t(raw.size());
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
        return raw;
    }
    QString publicBase64() const { return QString::fromLatin1(publicRaw().toBase64()); }
    QByteArray signRaw(const QByteArray& data) const {
        // An Ed25519 signature is 64 bytes. Ed25519 signs the whole message in one step, so no
        // digest is named (the digest arguments are null) and EVP_DigestSign is called once over
        // all the data, with no update calls.
        QByteArray signature(64, '\0');
        std::size_t size = std::size_t(signature.size());
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.constData()), std::size_t(data.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }
    // The raw signature of exactly `data`, as text; signRelease uses it over a statement, while
    // the signature test uses signRaw directly over archive bytes.
    QString sign(const QByteArray& data) const { return QString::fromLatin1(signRaw(data).toBase64()); }
    // The signature of a release: the statement binding `version` to the archive's SHA-256, made
    // here as a release maker makes it (see ArchiveSignature.h).
    QString signRelease(const QString& version, const QByteArray& archive) const {
        // toHex gives lowercase hex, so the statement reads: a fixed tag line, "version: " with
        // the version exactly as given, and "sha256: " with the hex digest, each line ended by a
        // newline. The version goes in unchanged, which is why a later test announces a version
        // that contains a newline.
        const QByteArray sha = QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex();
        return sign("morvane-release\nversion: " + version.toUtf8() + "\nsha256: " + sha + "\n");
    }

private:
    // Deleter for unique_ptr, so the key is freed with EVP_PKEY_free when the TestKey goes away.
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

// A zip archive of stored (uncompressed) entries, made by a Unix host, so entry types and modes
// (directories, executables, symbolic links) are what unzip restores.
struct ZipEntry {
    QByteArray name;
    QByteArray data; // the target for a link
    // Kind selects the Unix mode that storedZip writes into the entry's external attributes; it
    // defaults to a plain file, so {"name", "data"} makes a regular file.
    enum Kind { File, Executable, Directory, Link } kind = File;
};

// A bitwise CRC-32 with the reflected polynomial 0xEDB88320, the checksum zip stores for each
// entry. The expression 0u - (crc & 1u) is all ones when the low bit is 1 and zero otherwise, so
// the polynomial is XORed in only after a 1 is shifted out. Empty data gives ~0xFFFFFFFF, which is
// 0.
quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Zip numbers are little-endian. For example, put16(out, 0x0403) appends 0x03 and then 0x04, and
// put32 writes the low half first, so 0x04034b50 becomes the bytes 50 4b 03 04.
void put16(QByteArray& out, quint32 v) {
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void put32(QByteArray& out, quint32 v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

QByteArray storedZip(const std::vector<ZipEntry>& entries) {
    QByteArray out;
    QByteArray central;
    // A DOS date packs the years since 1980 into bits 9 and up, the month into bits 5 to 8 and the
    // day into bits 0 to 4. It is fixed, so the same entries always give the same archive bytes.
    const quint32 dosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
    for (const ZipEntry& entry : entries) {
        // This is the position where this entry's local header begins. The central record written
        // below points back to it.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32(entry.data);
        // Unix st_mode values that include the file type: a regular file with 0644 or 0755, a
        // directory (040000) with 0755, and a symbolic link (0120000). For a link, the entry's
        // data is the target that unzip recreates.
        quint32 mode = 0100644;
        if (entry.kind == ZipEntry::Executable) mode = 0100755;
        if (entry.kind == ZipEntry::Directory) mode = 040755;
        if (entry.kind == ZipEntry::Link) mode = 0120777;
        // For entries made by a Unix host, unzip reads the Unix mode from the high 16 bits of the
        // external attributes. 0x10 is the MS-DOS directory flag in the low bits.
        const quint32 external = (mode << 16) | (entry.kind == ZipEntry::Directory ? 0x10 : 0);

        // Local header. The method is 0 (stored), so the compressed and uncompressed sizes are
        // both the data length, and the data follows the name directly. An entry's data therefore
        // starts at offset + 30 + the name length.
        put32(out, 0x04034b50);
        put16(out, 10); // version needed
        put16(out, 0);  // flags
        put16(out, 0);  // stored
        put16(out, 0);  // time
        put16(out, dosDate);
        put32(out, crc);
        put32(out, quint32(entry.data.size()));
        put32(out, quint32(entry.data.size()));
        put16(out, quint32(entry.name.size()));
        put16(out, 0);
        out.append(entry.name).append(entry.data);

        // Central records are gathered in a separate buffer and appended after all entries,
        // because the end record needs the central directory's start and size.
        put32(central, 0x02014b50);
        put16(central, (3 << 8) | 30); // made by Unix, 3.0
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, dosDate);
        put32(central, crc);
        put32(central, quint32(entry.data.size()));
        put32(central, quint32(entry.data.size()));
        put16(central, quint32(entry.name.size()));
        put16(central, 0); // extra
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, external);
        put32(central, offset);
        central.append(entry.name);
    }
    const quint32 centralOffset = quint32(out.size());
    out.append(central);
    // End of central directory record: disk numbers 0, the entry count twice (on this disk and in
    // total), the size and offset of the central directory, and an empty archive comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// A one-thread HTTP/1.1 server for GET requests on 127.0.0.1: each path answers with its route;
// unknown paths get 404. Each answer closes the connection.
class HttpServer : public QObject {
public:
    // The fields are listed in the order that the tests' brace initializers follow: status, body,
    // headers, hang, dripMs. For example, {200, archive, {}, false, 50} drips the archive.
    struct Route {
        int status = 200;
        QByteArray body{};
        QByteArray headers{}; // extra header lines, each ended by "\r\n"
        bool hang = false;    // accept the request and never answer
        int dripMs = 0;       // > 0: send the body 16 bytes at a time, one piece every dripMs
    };

    HttpServer() {
        // Port 0 lets the system pick a free port, and url() reads that port back, so no fixed
        // port is needed.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Parenting each socket to the server object ties the socket's lifetime to the
                // server.
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
            }
        });
    }
    bool ok() const { return server_.isListening(); }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    // This replaces any earlier route for the path. A route is looked up only when a request
    // arrives, so a test can change the reply between passes.
    void route(const QString& path, const Route& route) { routes_[path] = route; }
    // Returns zero for a path that was never requested.
    int hits(const QString& path) const { return hits_.value(path); }

private:
    // A request can arrive in several pieces, so bytes are gathered per socket until the blank
    // line that ends the headers. Only the request line is parsed; other headers and any body are
    // ignored.
    void onData(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) return;
        // The request line "GET /version.json HTTP/1.1", split at blanks, has the path as its
        // second part. A line with no blank gives an empty path, which is counted and answered
        // with 404.
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffers_.remove(socket);
        const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
        // The request is counted before routing, so hung, dripped and unknown requests all show in
        // hits().
        ++hits_[path];
        Route route;
        if (routes_.contains(path))
            route = routes_.value(path);
        else
            route.status = 404;
        // A hung request gets no reply; its socket stays open until the client gives up or the
        // server object is destroyed.
        if (route.hang) return;
        // The reason phrase is a fixed word; only the status number varies.
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(route.status) + " Status\r\n";
        // Content-Length is always the full body length, even when dripping, so the client keeps
        // reading through the pauses instead of taking a pause as the end of the body.
        reply += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        reply += "Content-Type: application/octet-stream\r\nConnection: close\r\n" + route.headers + "\r\n";
        if (route.dripMs > 0) {
            socket->write(reply);
            // The timer is parented to the socket, so it goes away with the socket. The remaining
            // body is held in a shared_ptr because each timer tick must see what earlier ticks
            // left, and each tick sends up to 16 bytes and drops them from the front.
            auto* timer = new QTimer(socket);
            auto rest = std::make_shared<QByteArray>(route.body);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, rest] {
                socket->write(rest->left(16));
                rest->remove(0, 16);
                if (rest->isEmpty()) socket->disconnectFromHost();
            });
            timer->start(route.dripMs);
            return;
        }
        reply += route.body;
        socket->write(reply);
        // disconnectFromHost waits until pending writes are sent before it closes, so the whole
        // reply reaches the client.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QMap<QString, Route> routes_;
    QMap<QString, int> hits_;
    QMap<QTcpSocket*, QByteArray> buffers_;
};

// A null QString, which {} gives in the tests, leaves its field out. This lets a test build a
// reply that lacks exactly one field. Compact output puts the JSON on one line.
QByteArray versionJson(const QString& version, const QString& downloadUrl, const QString& signature) {
    QJsonObject object;
    if (!version.isNull()) object.insert("version", version);
    if (!downloadUrl.isNull()) object.insert("downloadUrl", downloadUrl);
    if (!signature.isNull()) object.insert("signature", signature);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Relative paths of everything below a folder (links not followed).
QStringList treeOf(const QString& dir) {
    // The Hidden and System flags make dot-files and special entries show too. Sorting makes the
    // result independent of directory order. A folder that does not exist lists nothing, the same
    // as an empty one.
    QStringList names;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(dir).relativeFilePath(it.next());
    names.sort();
    return names;
}

// A missing or unreadable file reads as an empty array, so a comparison with the expected bytes
// fails instead of stopping the test.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Default (empty) permissions keep what the file got when it was created. Otherwise the
// permissions are set after closing, and a failure to set them counts as a failed write.
bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

// The equivalent of mode 0755: everyone may read and run the file, and only the owner may write
// it.
const QFile::Permissions Executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// ---------------------------------------------------------------------------------------------
// Rules without a network

TEST(UpdaterVersions, ComparesNumericPartsFromTheFirst) {
    struct Case {
        const char* server;
        const char* current;
        bool newer;
    };
    // The table expects the following. Parts are compared as numbers from the left ("1.10" beats
    // "1.9"). Missing trailing parts equal zero, and leading zeros and surrounding blanks do not
    // matter. A part that is not a number counts as 0, so "1.x.5" against "1.0.4" gives 1=1, 0=0,
    // 5>4. Parts longer than 64 bits still compare. "v2.0" and a negative part are never newer.
    const Case cases[] = {
        {"1.10", "1.9", true},
        {"1.2.10", "1.2.9", true},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.2", "1.2.2", false},
        {"1.2.1", "1.2.2", false},
        {"2", "1.99.99", true},
        {"1.2.3.1", "1.2.3", true},
        {"1.2.3", "1.2.3.1", false},
        {"", "1.2.2", false},
        {"", "", false},
        {"1.x.5", "1.0.4", true}, // "x" counts as 0
        {"v2.0", "1.0", false},
        {"1.2.-3", "1.2.0", false},
        {"01.02", "1.2", false},
        {" 1.3 ", "1.2", true},
        {"1.200000000000000000000", "1.199999999999999999999", true},
        {"1..3", "1.0.2", true},
    };
    ensureCoreApplication();
    Updater updater;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " vs " + c.current);
        // Each pair expected to be newer is also checked in reverse, so the two sides can never
        // both count as newer.
        EXPECT_EQ(updater.isNewerVersion(c.server, c.current), c.newer);
        if (c.newer) {
            EXPECT_FALSE(updater.isNewerVersion(c.current, c.server));
        }
    }
}

TEST(UpdaterAddresses, HttpsAnywhereHttpOnlyOnThisMachine) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The table expects https to any host, with the scheme in any letter case. Plain http is
    // allowed only to 127.x.x.x addresses, [::1] and localhost in any case. Host names that merely
    // begin with a loopback form are refused, as are other private addresses, other schemes,
    // relative and scheme-relative addresses, and the empty address.
    const Case cases[] = {
        {"https://updates.example.org/morvane.zip", true},
        {"HTTPS://updates.example.org/a.zip", true},
        {"http://updates.example.org/morvane.zip", false},
        {"http://127.0.0.1:8080/u.zip", true},
        {"http://127.45.6.7/u.zip", true},
        {"http://[::1]:9000/u.zip", true},
        {"http://localhost/u.zip", true},
        {"http://LocalHost:81/u.zip", true},
        {"http://localhost.example.org/u.zip", false},
        {"http://127.0.0.1.example.org/u.zip", false},
        {"http://128.0.0.1/u.zip", false},
        {"http://10.0.0.1/u.zip", false},
        {"ftp://127.0.0.1/u.zip", false},
        {"file:///tmp/u.zip", false},
        {"u.zip", false},
        {"//example.org/u.zip", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Updater::isAllowedAddress(QUrl(QString::fromUtf8(c.url))), c.allowed);
    }
}

TEST(UpdaterEntries, NamesMustStayInsideTheCacheFolder) {
    struct Case {
        const char* name;
        bool safe;
    };
    // ".." is refused only as a whole path part, so "..foo", "foo.." and "a/..b/c" pass while
    // "a/.." and "a/../../evil" do not. Absolute names, a leading backslash, backslash-separated
    // "..", drive-letter prefixes with either separator, and the empty name are refused. A
    // trailing slash and a leading "./" are accepted.
    const Case cases[] = {
        {"morvane", true},
        {"lib/libosg.so.161", true},
        {"share/", true},
        {"./a.txt", true},
        {"..foo", true},
        {"foo..", true},
        {"a/..b/c", true},
        {"../evil", false},
        {"a/../../evil", false},
        {"a/..", false},
        {"..", false},
        {"/etc/passwd", false},
        {"\\evil", false},
        {"a\\..\\..\\evil", false},
        {"C:\\evil", false},
        {"c:/evil", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Updater::isSafeEntryName(QString::fromUtf8(c.name)), c.safe);
    }
}

TEST(UpdaterSignature, AcceptsOnlyTheSignatureOfTheseBytesUnderThisKey) {
    TestKey key, other;
    ASSERT_TRUE(key.ok() && other.ok());
    // One entry built by brace initializer, with a name and data and the kind left as a plain
    // file.
    const QByteArray data = storedZip({{"a.txt", "hello"}});
    const QByteArray signature = key.signRaw(data);
    QByteArray tampered = data;
    // Flipping one bit of the archive keeps it the same length but changes the bytes that were
    // signed.
    tampered[10] = char(tampered[10] ^ 1);
    QByteArray badSignature = signature;
    badSignature[0] = char(badSignature[0] ^ 1);

    // The same error string is passed to every call below. After the run of refused calls it must
    // hold some message.
    QString error;
    // This raw form checks a 64-byte signature over the given bytes directly under a 32-byte key.
    // It does not involve the release statement that signRelease builds.
    EXPECT_TRUE(ArchiveSignature::verify(data.constData(), data.size(), signature, key.publicRaw(), &error));
    EXPECT_FALSE(
        ArchiveSignature::verify(tampered.constData(), tampered.size(), signature, key.publicRaw(), &error));
    EXPECT_FALSE(
        ArchiveSignature::verify(data.constData(), data.size(), badSignature, key.publicRaw(), &error));
    EXPECT_FALSE(
        ArchiveSignature::verify(data.constData(), data.size(), signature, other.publicRaw(), &error));
    EXPECT_FALSE(
        ArchiveSignature::verify(data.constData(), data.size(), QByteArray(), key.publicRaw(), &error));
    EXPECT_FALSE(
        ArchiveSignature::verify(data.constData(), data.size(), signature, QByteArray(32, '\0'), &error));
    EXPECT_FALSE(error.isEmpty());

    // Text forms: exactly one key or signature of base64, nothing else.
    EXPECT_EQ(ArchiveSignature::decodePublicKey(key.publicBase64()), key.publicRaw());
    EXPECT_EQ(ArchiveSignature::decodeSignature(QString::fromLatin1(signature.toBase64())), signature);
    EXPECT_TRUE(ArchiveSignature::decodePublicKey(QString::fromLatin1(signature.toBase64())).isEmpty());
    EXPECT_TRUE(ArchiveSignature::decodeSignature(key.publicBase64()).isEmpty());
    EXPECT_TRUE(ArchiveSignature::decodeSignature("not base64 at all!").isEmpty());
    EXPECT_TRUE(ArchiveSignature::decodeSignature("").isEmpty());
    // The built-in key constant must itself decode to a 32-byte public key.
    EXPECT_EQ(ArchiveSignature::decodePublicKey(QString::fromLatin1(Updater::DefaultPublicKey)).size(), 32);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath("a.zip"), data));
    ASSERT_TRUE(writeFile(dir.filePath("empty.zip"), QByteArray()));
    // verifyFile reads the file itself. The good file passes only under the matching key, and an
    // empty or missing file is refused.
    EXPECT_TRUE(ArchiveSignature::verifyFile(dir.filePath("a.zip"), signature, key.publicRaw()));
    EXPECT_FALSE(ArchiveSignature::verifyFile(dir.filePath("a.zip"), signature, other.publicRaw()));
    EXPECT_FALSE(ArchiveSignature::verifyFile(dir.filePath("empty.zip"), signature, key.publicRaw()));
    EXPECT_FALSE(ArchiveSignature::verifyFile(dir.filePath("missing.zip"), signature, key.publicRaw()));
}

// ---------------------------------------------------------------------------------------------
// Whole passes against the local server

class UpdaterPass : public ::testing::Test {
protected:
    // Runs once for the whole suite, before any fixture member that needs the event loop does
    // work.
    static void SetUpTestSuite() { ensureCoreApplication(); }

    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(key_.ok());
        // Blanks, quotes and a command substitution: the folder's name must reach every child
        // process as data, never as shell text.
        programDir_ = temp_.path() + "/program dir 'q' \"d\" $(touch pwned) ;x";
        // mkpath also creates the parent folders. The old program's exact bytes are compared later
        // to prove it was not replaced, and config.ini stands for a user file that the release
        // does not ship.
        ASSERT_TRUE(QDir().mkpath(programDir_));
        ASSERT_TRUE(writeFile(programDir_ + "/morvane", "#!/bin/sh\necho old\n", Executable));
        ASSERT_TRUE(writeFile(programDir_ + "/config.ini", "[General]\n"));
    }

    // Each call builds a fresh config with generous timeouts, and tests shorten fields on their
    // own copy. The callbacks capture `this`, so each Updater must not outlive the fixture.
    UpdaterConfig config() {
        UpdaterConfig c;
        c.programDir = programDir_;
        c.executablePath = programDir_ + "/morvane";
        c.currentVersion = "1.2.2";
        c.publicKey = key_.publicBase64();
        c.versionTimeoutMs = 5000;
        c.downloadStallTimeoutMs = 5000;
        c.expandTimeoutMs = 10000;
        // Records the two versions that were offered, counts how often the user was asked in
        // asked_, and answers with answer_.
        c.confirm = [this](const QString& current, const QString& server) {
            ++asked_;
            askedVersions_ = current + " -> " + server;
            return answer_;
        };
        // Starts nothing. The program and its arguments are appended flat to launched_ and
        // reported as started, so a test can run the script itself. The third argument is ignored.
        c.startDetached = [this](const QString& program, const QStringList& arguments, const QString&) {
            launched_ << program << arguments;
            return true;
        };
        // Counts quit requests instead of ending the test process.
        c.quit = [this] { ++quits_; };
        return c;
    }

    // Serves `archive` with the release signature of `signedBytes` as version `signedVersion`
    // (`version` when empty) and announces version `version`.
    void serveRelease(const QByteArray& archive, const QByteArray& signedBytes,
                      const QString& version = "1.3.0", const QString& signedVersion = QString()) {
        server_.route("/update.zip", {200, archive, {}, false});
        // The signature covers `signedBytes` under `signedVersion`. Passing values that differ
        // from what is served and announced checks that the signature is bound to the archive and
        // to the version.
        const QString signature =
            key_.signRelease(signedVersion.isEmpty() ? version : signedVersion, signedBytes);
        server_.route("/version.json",
                      {200, versionJson(version, server_.url("/update.zip"), signature), {}, false});
    }

    // checkForUpdates must accept the address. qWaitFor keeps the event loop turning, so the local
    // server and the Updater both make progress, for up to 30 s. If that time runs out, the result
    // returned is whatever lastResult holds then.
    Updater::Result runPass(Updater& updater) {
        EXPECT_TRUE(updater.checkForUpdates(QUrl(server_.url("/version.json"))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !updater.isBusy(); }, 30000));
        return updater.lastResult();
    }

    QString cacheDir() const { return programDir_ + "/dv_cache"; }
    // True when no pass left anything that could be applied or escaped the cache folder.
    void expectNothingApplied() {
        EXPECT_TRUE(launched_.isEmpty());
        EXPECT_EQ(quits_, 0);
        EXPECT_FALSE(QFile::exists(programDir_ + "/update.sh"));
        // A cache folder that does not exist also lists as empty. The two "evil" paths are where
        // entries that climb one or two levels out of the cache folder would land.
        EXPECT_EQ(treeOf(cacheDir()), QStringList());
        EXPECT_EQ(readAll(programDir_ + "/morvane"), QByteArray("#!/bin/sh\necho old\n"));
        EXPECT_FALSE(QFile::exists(temp_.path() + "/evil"));
        EXPECT_FALSE(QFile::exists(programDir_ + "/evil"));
    }

    // temp_ is declared first, so it is destroyed last, after the server, the key and the log
    // capture.
    QTemporaryDir temp_;
    QString programDir_;
    HttpServer server_;
    TestKey key_;
    LogCapture log_;
    bool answer_ = true;
    int asked_ = 0;
    QString askedVersions_;
    QStringList launched_;
    int quits_ = 0;
};

// The entries include an executable that, when run, writes "restarted" next to itself so that a
// restart can be seen, explicit directory entries, an empty folder that exists only through its
// own entry, and a hidden file.
std::vector<ZipEntry> releaseEntries() {
    return {
        {"morvane", "#!/bin/sh\necho restarted > \"$(dirname \"$0\")/restarted\"\n", ZipEntry::Executable},
        {"lib/", "", ZipEntry::Directory},
        {"lib/libmorvane.so.1", "library bytes"},
        {"share/empty/", "", ZipEntry::Directory},
        {".hidden", "hidden file"},
    };
}

TEST_F(UpdaterPass, GoodArchiveIsVerifiedExpandedAndHandedToTheScript) {
    const QByteArray archive = storedZip(releaseEntries());
    serveRelease(archive, archive);
    Updater updater(config());
    EXPECT_EQ(runPass(updater), Updater::Result::Started) << log_.dump();

    // The confirmation callback was asked once, with the current and the announced version.
    EXPECT_EQ(asked_, 1);
    EXPECT_EQ(askedVersions_, "1.2.2 -> 1.3.0");
    // Every line must appear, in any order. Any warning at all fails the pass.
    for (const char* line :
         {"用户选择更新，开始下载...", "下载压缩包到:", "下载完成", "解压完成，开始应用更新",
          "程序根路径:", "缓存目录:", "更新脚本已生成，开始执行..."})
        EXPECT_TRUE(log_.contains(QtInfoMsg, QString::fromUtf8(line))) << line << "\n" << log_.dump();
    EXPECT_EQ(log_.count(QtWarningMsg), 0) << log_.dump();

    // The expanded release waits in the cache folder; the archive is gone.
    EXPECT_EQ(treeOf(cacheDir()),
              QStringList({".hidden", "lib", "lib/libmorvane.so.1", "morvane", "share", "share/empty"}));
    EXPECT_TRUE(QFileInfo(cacheDir() + "/morvane").isExecutable());
    // The script is started as the shell with every path a separate argument, then the program quits.
    const QString script = programDir_ + "/update.sh";
    ASSERT_TRUE(QFile::exists(script));
    // The shell is followed by the script, the cache folder, the program folder, the executable
    // and the backup folder, each as its own argument. No command line is built, so the odd folder
    // name is never parsed as shell text.
    EXPECT_EQ(launched_, QStringList({"/bin/sh", script, cacheDir(), programDir_, programDir_ + "/morvane",
                                      programDir_ + "/dv_backup"}));
    // Only this user can write the folder the archive was verified and expanded in.
    EXPECT_EQ(QFileInfo(cacheDir()).permissions() & (QFile::WriteGroup | QFile::WriteOther), 0);
    EXPECT_EQ(quits_, 1);
    // The script text does not contain the program folder, so paths reach the script only through
    // its arguments.
    EXPECT_FALSE(readAll(script).contains(programDir_.toUtf8()));

    // What the script then does, run here: copy the release over the program folder (hidden files,
    // empty folders, modes), keep what the release does not touch, restart, delete itself.
    QProcess process;
    process.setWorkingDirectory(programDir_);
    process.start(launched_.first(), launched_.mid(1));
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(readAll(programDir_ + "/lib/libmorvane.so.1"), QByteArray("library bytes"));
    EXPECT_EQ(readAll(programDir_ + "/.hidden"), QByteArray("hidden file"));
    EXPECT_TRUE(QFileInfo(programDir_ + "/share/empty").isDir());
    EXPECT_TRUE(readAll(programDir_ + "/morvane").contains("restarted"));
    EXPECT_TRUE(QFile::exists(programDir_ + "/config.ini"));
    EXPECT_FALSE(QFile::exists(script));
    // What the release replaced is kept for a rollback; what it added has nothing to keep.
    EXPECT_EQ(readAll(programDir_ + "/dv_backup/morvane"), QByteArray("#!/bin/sh\necho old\n"));
    EXPECT_FALSE(QFile::exists(programDir_ + "/dv_backup/lib/libmorvane.so.1"));
    // Polled, because the restarted program writes its marker on its own schedule.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(programDir_ + "/restarted"); }, 10000));
    // The command substitution in the folder name never ran, neither in the program folder nor
    // above it.
    EXPECT_FALSE(QFile::exists(programDir_ + "/pwned"));
    EXPECT_FALSE(QFile::exists(temp_.path() + "/pwned"));
}

TEST_F(UpdaterPass, RefusedArchivesAreNeitherExpandedNorApplied) {
    const QByteArray good = storedZip(releaseEntries());
    QByteArray tampered = good;
    // Byte 40 lies in the first entry's data: the 30-byte header and the 7-byte name "morvane" put
    // the data at 37. So the archive still lists, but its bytes no longer match what was signed.
    tampered[40] = char(tampered[40] ^ 0x20);
    // This is correctly signed, so it passes the signature check and is refused only when its
    // directory cannot be read.
    const QByteArray notAZip = "this is not a zip archive, but it is signed";
    struct Case {
        const char* name;
        QByteArray archive;
        QByteArray signedBytes;
        const char* warning;
    };
    // An empty signedBytes ({}) is a null QByteArray, so serveRelease signs the served archive
    // itself. Those cases can then be refused only by the entry checks.
    const std::vector<Case> cases = {
        {"archive changed after signing", tampered, good, "更新包签名校验失败,已删除:"},
        {"entry ../evil",
         storedZip({{"morvane", "new"}, {"../evil", "escaped"}}),
         {},
         "更新包含有不安全的条目,拒绝解压:"},
        {"entry a/../../evil",
         storedZip({{"a/../../evil", "escaped"}}),
         {},
         "更新包含有不安全的条目,拒绝解压:"},
        {"absolute entry",
         storedZip({{"morvane", "new"}, {"/tmp/evil", "escaped"}}),
         {},
         "更新包含有不安全的条目,拒绝解压:"},
        {"entry overwriting the archive",
         storedZip({{"update.zip", "x"}}),
         {},
         "更新包含有不安全的条目,拒绝解压:"},
        {"symbolic link",
         storedZip({{"link", "..", ZipEntry::Link}, {"morvane", "new"}}),
         {},
         "更新包含有符号链接,拒绝解压:"},
        {"not a zip archive", notAZip, notAZip, "无法读取压缩包目录:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own log capture, so its warning and the absence of the expansion line
        // are judged for that case alone.
        LogCapture log;
        launched_.clear();
        // Replaces both routes and uses a fresh Updater for each case; launched_ is cleared, but
        // asked_ and quits_ carry over.
        serveRelease(c.archive, c.signedBytes.isNull() ? c.archive : c.signedBytes);
        Updater updater(config());
        EXPECT_EQ(runPass(updater), Updater::Result::Failed);
        EXPECT_TRUE(log.contains(QtWarningMsg, QString::fromUtf8(c.warning))) << log.dump();
        EXPECT_FALSE(log.contains(QtInfoMsg, "解压完成"));
        expectNothingApplied();
    }
}

TEST_F(UpdaterPass, ArchiveSignedByAnotherKeyIsRefused) {
    const QByteArray archive = storedZip(releaseEntries());
    TestKey other;
    // A well-formed release statement, signed by a different key, so the key is the only thing
    // that is wrong.
    server_.route("/update.zip", {200, archive, {}, false});
    server_.route("/version.json",
                  {200,
                   versionJson("1.3.0", server_.url("/update.zip"), other.signRelease("1.3.0", archive)),
                   {},
                   false});
    Updater updater(config());
    EXPECT_EQ(runPass(updater), Updater::Result::Failed);
    EXPECT_TRUE(log_.contains(QtWarningMsg, "更新包签名校验失败,已删除:")) << log_.dump();
    // The archive was downloaded exactly once and then refused, with no second attempt.
    EXPECT_EQ(server_.hits("/update.zip"), 1);
    expectNothingApplied();
}

TEST_F(UpdaterPass, VersionRepliesThatOfferNothing) {
    const QByteArray archive = storedZip(releaseEntries());
    const QString zipUrl = server_.url("/update.zip");
    const QString signature = key_.signRelease("1.3.0", archive);
    // The archive route exists, so any download that should not happen would show in hits().
    server_.route("/update.zip", {200, archive, {}, false});
    struct Case {
        const char* name;
        HttpServer::Route reply;
        Updater::Result result;
        const char* warning; // nullptr: no warning at all
        bool asked;
    };
    const std::vector<Case> cases = {
        {"older version",
         {200, versionJson("1.2.1", zipUrl, signature)},
         Updater::Result::UpToDate,
         nullptr,
         false},
        {"same version",
         {200, versionJson("1.2.2", zipUrl, signature)},
         Updater::Result::UpToDate,
         nullptr,
         false},
        {"same version, more parts",
         {200, versionJson("1.2.2.0", zipUrl, signature)},
         Updater::Result::UpToDate,
         nullptr,
         false},
        {"garbage", {200, "version: 1.3.0"}, Updater::Result::Failed, "版本信息无法解析:", false},
        {"empty body", {200, ""}, Updater::Result::Failed, "版本信息无法解析:", false},
        {"array", {200, "[\"1.3.0\"]"}, Updater::Result::Failed, "版本信息不是 JSON 对象", false},
        {"no version",
         {200, versionJson({}, zipUrl, signature)},
         Updater::Result::Failed,
         "版本信息缺少字段: version",
         false},
        {"version as a number",
         {200, "{\"version\": 2, \"downloadUrl\": \"x\"}"},
         Updater::Result::Failed,
         "版本信息缺少字段: version",
         false},
        {"no download address",
         {200, versionJson("1.3.0", {}, signature)},
         Updater::Result::Failed,
         "版本信息缺少字段: downloadUrl",
         false},
        {"plain http elsewhere",
         {200, versionJson("1.3.0", "http://updates.example.org/u.zip", signature)},
         Updater::Result::Failed,
         "更新地址不安全,拒绝下载:",
         false},
        {"ftp",
         {200, versionJson("1.3.0", "ftp://127.0.0.1/u.zip", signature)},
         Updater::Result::Failed,
         "更新地址不安全,拒绝下载:",
         false},
        {"relative address",
         {200, versionJson("1.3.0", "update.zip", signature)},
         Updater::Result::Failed,
         "更新地址不安全,拒绝下载:",
         false},
        {"unsigned",
         {200, versionJson("1.3.0", zipUrl, {})},
         Updater::Result::Failed,
         "更新包缺少有效签名,拒绝更新",
         false},
        {"signature not base64",
         {200, versionJson("1.3.0", zipUrl, "%%%")},
         Updater::Result::Failed,
         "更新包缺少有效签名,拒绝更新",
         false},
        {"HTTP 404",
         {404, "not here"},
         Updater::Result::Failed,
         "网络请求不可用,当前最新版本获取失败!",
         false},
        {"HTTP 500", {500, "{}"}, Updater::Result::Failed, "网络请求不可用,当前最新版本获取失败!", false},
        {"oversized reply",
         {200, "{\"version\":\"1.3.0\",\"pad\":\"" + QByteArray(100000, 'x') + "\"}"},
         Updater::Result::Failed,
         "版本信息超过大小上限:",
         false},
        {"server never answers", {200, {}, {}, true}, Updater::Result::Failed, "请求超时", false},
        {"redirect to plain http elsewhere",
         {302, {}, "Location: http://updates.example.org/v.json\r\n"},
         Updater::Result::Failed,
         "重定向地址不安全",
         false},
        {"user says no",
         {200, versionJson("1.3.0", zipUrl, signature)},
         Updater::Result::Declined,
         nullptr,
         true},
    };
    // With answer_ false, only the case that reaches the question ends as Declined. Every other
    // case must stop before the user is asked.
    answer_ = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        asked_ = 0;
        server_.route("/version.json", c.reply);
        UpdaterConfig cfg = config();
        // The short timeout lets "server never answers" fail quickly; the other replies arrive
        // well within it.
        cfg.versionTimeoutMs = 300;
        Updater updater(cfg);
        EXPECT_EQ(runPass(updater), c.result) << log.dump();
        if (c.warning)
            EXPECT_TRUE(log.contains(QtWarningMsg, QString::fromUtf8(c.warning))) << log.dump();
        else
            EXPECT_EQ(log.count(QtWarningMsg), 0) << log.dump();
        EXPECT_EQ(asked_, c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_TRUE(log.contains(QtInfoMsg, "用户取消更新")) << log.dump();
        }
        // Hits add up across cases, so a download in any case would also fail every later case.
        EXPECT_EQ(server_.hits("/update.zip"), 0);
        // No cache folder is created before a download has begun.
        EXPECT_FALSE(QDir(cacheDir()).exists());
        expectNothingApplied();
    }
}

TEST_F(UpdaterPass, FailedDownloadsLeaveNoArchive) {
    const QByteArray archive = storedZip(releaseEntries());
    const QString signature = key_.signRelease("1.3.0", archive);
    // 5000 bytes is more than maxArchiveBytes, which is set to 4000 below.
    server_.route("/big.zip", {200, QByteArray(5000, 'z')});
    server_.route("/hang.zip", {200, {}, {}, true});
    server_.route("/missing.zip", {404, "no"});
    server_.route("/away.zip", {302, {}, "Location: http://updates.example.org/u.zip\r\n"});
    // Trickled: it never stalls, but the whole download has a deadline.
    server_.route("/slow.zip", {200, archive, {}, false, 50});
    struct Case {
        const char* path;
        const char* detail;
    };
    const Case cases[] = {
        {"/missing.zip", ""},
        {"/big.zip", "更新包超过大小上限"},
        {"/hang.zip", "下载超时"},
        {"/away.zip", "重定向地址不安全"},
        {"/slow.zip", "下载超过总时限"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        server_.route("/version.json", {200, versionJson("1.3.0", server_.url(c.path), signature)});
        UpdaterConfig cfg = config();
        cfg.maxArchiveBytes = 4000;
        cfg.downloadStallTimeoutMs = 300;
        cfg.downloadTotalTimeoutMs = 1000;
        Updater updater(cfg);
        EXPECT_EQ(runPass(updater), Updater::Result::Failed);
        EXPECT_TRUE(log.contains(QtWarningMsg, "下载失败:")) << log.dump();
        EXPECT_TRUE(log.contains(QtWarningMsg, QString::fromUtf8(c.detail))) << log.dump();
        // Each path is requested exactly once, by its own pass.
        EXPECT_EQ(server_.hits(c.path), 1);
        expectNothingApplied(); // no archive, not even a partial one
    }
}

TEST_F(UpdaterPass, HangingExpansionIsKilledAndRemoved) {
    // An unzip that lists like the real one, expands, and then never ends.
    const QString fakeUnzip = temp_.path() + "/slow-unzip";
    // When called with a first argument starting with -Z (the listing mode), the script runs the
    // real unzip, so listing finishes normally. Any other call expands with the real unzip and
    // then sleeps 60 s, far beyond expandTimeoutMs.
    ASSERT_TRUE(writeFile(fakeUnzip,
                          "#!/bin/sh\n"
                          "case \"$1\" in -Z*) exec unzip \"$@\";; esac\n"
                          "unzip \"$@\"\n"
                          "exec sleep 60\n",
                          Executable));
    const QByteArray archive = storedZip(releaseEntries());
    serveRelease(archive, archive);
    UpdaterConfig cfg = config();
    cfg.unzipProgram = fakeUnzip;
    // Long enough for the real listing and expansion on a loaded machine; only the hang runs into it.
    cfg.expandTimeoutMs = 3000;
    Updater updater(cfg);
    EXPECT_EQ(runPass(updater), Updater::Result::Failed);
    EXPECT_TRUE(log_.contains(QtWarningMsg, "解压超时,已终止,不应用更新:")) << log_.dump();
    EXPECT_TRUE(launched_.isEmpty());
    EXPECT_EQ(quits_, 0);
    EXPECT_FALSE(QFile::exists(programDir_ + "/update.sh"));
    // The verified archive may stay for another try; nothing of the incomplete expansion does.
    EXPECT_EQ(treeOf(cacheDir()), QStringList({"update.zip"}));
}

TEST_F(UpdaterPass, LeftoversOfAnEarlierPassAreNotApplied) {
    // Stale content from an earlier pass must be cleared before the new release is expanded.
    ASSERT_TRUE(QDir().mkpath(cacheDir() + "/old"));
    ASSERT_TRUE(writeFile(cacheDir() + "/old/stale.dll", "stale"));
    const QByteArray archive = storedZip({{"morvane", "new", ZipEntry::Executable}});
    serveRelease(archive, archive);
    Updater updater(config());
    EXPECT_EQ(runPass(updater), Updater::Result::Started) << log_.dump();
    // Only the new release remains; both the stale folder and the archive are gone.
    EXPECT_EQ(treeOf(cacheDir()), QStringList({"morvane"}));
}

TEST_F(UpdaterPass, ApplyWithoutCacheFolderAndUnsafeVersionAddress) {
    Updater updater(config());
    // applyUpdate is called with no pass run, and the cache folder is absent.
    EXPECT_FALSE(updater.applyUpdate());
    EXPECT_TRUE(log_.contains(QtWarningMsg, "缓存目录不存在，无法应用更新")) << log_.dump();
    EXPECT_FALSE(QFile::exists(programDir_ + "/update.sh"));

    // The address is refused at once: no request is sent and no pass becomes busy.
    EXPECT_FALSE(updater.checkForUpdates(QUrl("http://updates.example.org/version.json")));
    EXPECT_TRUE(log_.contains(QtWarningMsg, "更新地址不安全,拒绝请求:")) << log_.dump();
    EXPECT_FALSE(updater.isBusy());

    // A launcher that cannot start the script: the program keeps running, the script is removed.
    ASSERT_TRUE(QDir().mkpath(cacheDir()));
    UpdaterConfig cfg = config();
    cfg.startDetached = [](const QString&, const QStringList&, const QString&) { return false; };
    Updater failing(cfg);
    EXPECT_FALSE(failing.applyUpdate());
    EXPECT_TRUE(log_.contains(QtWarningMsg, "无法启动更新脚本:")) << log_.dump();
    EXPECT_FALSE(QFile::exists(programDir_ + "/update.sh"));
    EXPECT_EQ(quits_, 0);
}

TEST_F(UpdaterPass, ReplyOfACallersOwnRequest) {
    // The slot also serves a caller that sends the version request itself.
    const QByteArray archive = storedZip(releaseEntries());
    // "1.2.10" is newer than "1.2.2" as numbers, even though it sorts lower as text.
    serveRelease(archive, archive, "1.2.10");
    answer_ = false;
    Updater updater(config());
    QNetworkAccessManager manager;
    // With NoProxy, proxy settings from the environment cannot send the loopback request
    // elsewhere.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(server_.url("/version.json"))));
    // The updater is the context object, so the lambda runs only while the updater exists.
    QObject::connect(reply, &QNetworkReply::finished, &updater,
                     [&] { updater.onVersionCheckFinished(reply); });
    // No checkForUpdates was called, so the wait is on a result being set rather than on isBusy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.lastResult() != Updater::Result::None; }, 10000));
    EXPECT_EQ(updater.lastResult(), Updater::Result::Declined) << log_.dump();
    EXPECT_EQ(askedVersions_, "1.2.2 -> 1.2.10");
    EXPECT_TRUE(log_.contains(QtInfoMsg, "用户取消更新"));
    EXPECT_EQ(server_.hits("/update.zip"), 0);
}

TEST_F(UpdaterPass, OnePassAtATimeAndNoneWithoutAUsableKey) {
    const QByteArray archive = storedZip(releaseEntries());
    serveRelease(archive, archive);
    // This route never answers, so the first pass stays busy for the rest of the test.
    server_.route("/slow.json", {200, {}, {}, true});
    Updater updater(config());
    ASSERT_TRUE(updater.checkForUpdates(QUrl(server_.url("/slow.json"))));
    // The check is refused while a pass is running, and the second address is never requested.
    EXPECT_FALSE(updater.checkForUpdates(QUrl(server_.url("/version.json"))));
    EXPECT_TRUE(updater.isBusy());
    EXPECT_EQ(server_.hits("/version.json"), 0);

    UpdaterConfig cfg = config();
    cfg.publicKey = "not a key";
    // A separate Updater whose key does not decode must fail before it asks the user or downloads
    // anything.
    Updater keyless(cfg);
    EXPECT_EQ(runPass(keyless), Updater::Result::Failed);
    EXPECT_TRUE(log_.contains(QtWarningMsg, "更新公钥无效,拒绝更新")) << log_.dump();
    EXPECT_EQ(asked_, 0);
    EXPECT_EQ(server_.hits("/update.zip"), 0);
}

} // namespace

// The signature covers the announced version: an archive signed as 1.2.0 (an older release, with
// its known faults) announced as 1.3.0 is refused, however genuine its bytes.
TEST_F(UpdaterPass, OlderSignedArchiveAnnouncedAsNewerIsRefused) {
    const QByteArray archive = storedZip(releaseEntries());
    // The archive is signed as version 1.2.0 but announced as 1.3.0, so the signed statement does
    // not match the announced version.
    serveRelease(archive, archive, "1.3.0", "1.2.0");
    Updater updater(config());
    EXPECT_EQ(runPass(updater), Updater::Result::Failed);
    EXPECT_TRUE(log_.contains(QtWarningMsg, "更新包签名校验失败,已删除:")) << log_.dump();
    expectNothingApplied();

    // A version that cannot stand in the signed statement is not offered at all.
    asked_ = 0;
    // This version carries a newline and a "sha256:" line, which would add lines if placed
    // verbatim into the statement. It is refused before the user is asked.
    server_.route("/version.json", {200, versionJson("1.3.0\nsha256: 00", server_.url("/update.zip"),
                                                     key_.signRelease("1.3.0", archive))});
    Updater other(config());
    EXPECT_EQ(runPass(other), Updater::Result::Failed);
    EXPECT_TRUE(log_.contains(QtWarningMsg, "版本号无法签名,拒绝更新:")) << log_.dump();
    EXPECT_EQ(asked_, 0);
}

// The script stops at its first error, puts back what it replaced and starts the program as it was.
TEST_F(UpdaterPass, ScriptStopsAtItsFirstErrorAndRollsBack) {
    // The old program writes "restarted-old", so restoring it and starting it again can be seen.
    ASSERT_TRUE(writeFile(programDir_ + "/morvane",
                          "#!/bin/sh\necho old > \"$(dirname \"$0\")/restarted-old\"\n", Executable));
    // The release has a folder "lib" where the program folder has a file: it cannot be created.
    ASSERT_TRUE(writeFile(programDir_ + "/lib", "a file"));
    const QByteArray archive = storedZip(releaseEntries());
    serveRelease(archive, archive);
    Updater updater(config());
    ASSERT_EQ(runPass(updater), Updater::Result::Started) << log_.dump();

    QProcess process;
    process.setWorkingDirectory(programDir_);
    process.start(launched_.first(), launched_.mid(1));
    ASSERT_TRUE(process.waitForFinished(20000));
    // The script exits with a non-zero code and writes "update failed" to standard error.
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("update failed"));
    EXPECT_TRUE(readAll(programDir_ + "/morvane").contains("restarted-old"));
    // The blocking file is left untouched, and the backup of the replaced program is kept.
    EXPECT_EQ(readAll(programDir_ + "/lib"), QByteArray("a file"));
    EXPECT_TRUE(QFile::exists(programDir_ + "/dv_backup/morvane"));
    EXPECT_FALSE(QFile::exists(programDir_ + "/update.sh"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(programDir_ + "/restarted-old"); }, 10000));
}

// The cache folder must be this user's own: a link to another folder is refused before anything
// is written through it.
TEST_F(UpdaterPass, CacheFolderThatIsALinkIsRefused) {
    // The cache path is made a symbolic link to another folder. That folder staying empty shows
    // that nothing was written through the link.
    const QString elsewhere = temp_.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, cacheDir()));
    const QByteArray archive = storedZip(releaseEntries());
    serveRelease(archive, archive);
    Updater updater(config());
    EXPECT_EQ(runPass(updater), Updater::Result::Failed);
    EXPECT_TRUE(log_.contains(QtWarningMsg, "无法保存压缩包:")) << log_.dump();
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_TRUE(launched_.isEmpty());
}
