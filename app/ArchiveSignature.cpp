#include "ArchiveSignature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <memory>

namespace {

QByteArray decodeExactly(const QString& base64, int size) {
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        base64.trimmed().toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size) return QByteArray();
    return decoded.decoded;
}

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

} // namespace

QByteArray ArchiveSignature::decodePublicKey(const QString& base64) {
    return decodeExactly(base64, PublicKeySize);
}

QByteArray ArchiveSignature::decodeSignature(const QString& base64) {
    return decodeExactly(base64, SignatureSize);
}

bool ArchiveSignature::verify(const char* data, std::size_t size, const QByteArray& signature,
                              const QByteArray& publicKey, QString* error) {
    if (publicKey.size() != PublicKeySize) {
        setError(error, QStringLiteral("公钥无效"));
        return false;
    }
    if (signature.size() != SignatureSize) {
        setError(error, QStringLiteral("签名无效"));
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                    std::size_t(publicKey.size())),
        &EVP_PKEY_free);
    if (!key) {
        setError(error, QStringLiteral("公钥无效"));
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 hashes internally: no digest is named, and the message is given whole.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        setError(error, QStringLiteral("无法初始化签名校验"));
        return false;
    }
    static const unsigned char empty = 0;
    const int result = EVP_DigestVerify(
        context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
        std::size_t(signature.size()), data ? reinterpret_cast<const unsigned char*>(data) : &empty, size);
    if (result != 1) {
        setError(error, QStringLiteral("签名不匹配"));
        return false;
    }
    return true;
}

bool ArchiveSignature::verifyFile(const QString& path, const QByteArray& signature,
                                  const QByteArray& publicKey, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    const qint64 size = file.size();
    if (size <= 0) {
        setError(error, QStringLiteral("文件为空"));
        return false;
    }
    uchar* bytes = file.map(0, size);
    if (!bytes) {
        setError(error, file.errorString());
        return false;
    }
    const bool ok =
        verify(reinterpret_cast<const char*>(bytes), std::size_t(size), signature, publicKey, error);
    file.unmap(bytes);
    return ok;
}

bool ArchiveSignature::isSignableVersion(const QString& version) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z.+_-]{1,64}$"));
    return pattern.match(version).hasMatch();
}

QByteArray ArchiveSignature::releaseStatement(const QString& version, const QByteArray& sha256) {
    return "morvane-release\nversion: " + version.toUtf8() + "\nsha256: " + sha256.toHex() + "\n";
}

QByteArray ArchiveSignature::sha256Of(QIODevice& file) {
    if (!file.seek(0)) return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) return QByteArray();
        if (n == 0) break;
        hash.addData(buffer.constData(), int(n));
        total += n;
    }
    return total > 0 ? hash.result() : QByteArray();
}

bool ArchiveSignature::verifyRelease(const QString& version, const QByteArray& sha256,
                                     const QByteArray& signature, const QByteArray& publicKey,
                                     QString* error) {
    if (!isSignableVersion(version)) {
        setError(error, QStringLiteral("版本号无法签名: %1").arg(version.left(80)));
        return false;
    }
    if (sha256.size() != 32) {
        setError(error, QStringLiteral("无法计算更新包的校验和"));
        return false;
    }
    const QByteArray statement = releaseStatement(version, sha256);
    return verify(statement.constData(), std::size_t(statement.size()), signature, publicKey, error);
}
