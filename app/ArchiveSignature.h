#pragma once
// Authenticity of a downloaded release: a detached Ed25519 signature over a short release
// statement that binds the announced version to the archive's bytes (their SHA-256), checked
// against a public key that ships with the program. Signing the version with the archive keeps an
// older signed archive from being announced, and installed, as a newer version.
//
// The statement is three lines, each ended by a line feed:
//     morvane-release
//     version: 1.3.0
//     sha256: <64 lower-case hexadecimal digits of the archive's SHA-256>
// Keys and signatures travel as base64 text of their raw bytes (32 and 64 bytes). A release maker
// signs a release with
//     sha=$(sha256sum morvane-1.3.0.zip | cut -d' ' -f1)
//     printf 'morvane-release\nversion: %s\nsha256: %s\n' 1.3.0 "$sha" > statement.txt
//     openssl pkeyutl -sign -rawin -inkey release-key.pem -in statement.txt | base64 -w0
// and announces that text as the version reply's "signature", with exactly the version signed.
// The public key text comes from
//     openssl pkey -in release-key.pem -pubout -outform DER | tail -c 32 | base64
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstddef>

class ArchiveSignature {
public:
    static constexpr int PublicKeySize = 32;
    static constexpr int SignatureSize = 64;

    // The raw key of base64 text, or an empty array when the text is not exactly one key.
    static QByteArray decodePublicKey(const QString& base64);
    // The raw signature of base64 text, or an empty array when the text is not exactly one signature.
    static QByteArray decodeSignature(const QString& base64);

    // Whether `signature` (raw, 64 bytes) signs `data` under `publicKey` (raw, 32 bytes). On false,
    // `error` (when given) says why.
    static bool verify(const char* data, std::size_t size, const QByteArray& signature,
                       const QByteArray& publicKey, QString* error = nullptr);
    // The same for a whole file, read through a memory map (release archives are hundreds of MB).
    // An empty or unreadable file fails.
    static bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey,
                           QString* error = nullptr);

    // Whether a version can be signed: 1 to 64 characters of letters, digits, '.', '-', '+', '_'.
    static bool isSignableVersion(const QString& version);
    // The release statement for a version and an archive's SHA-256 (raw, 32 bytes).
    static QByteArray releaseStatement(const QString& version, const QByteArray& sha256);
    // The SHA-256 (raw) of the file open in `file`, read from its start; empty on a read error or
    // an empty file.
    static QByteArray sha256Of(QIODevice& file);
    // Whether `signature` signs the release statement of `version` and `sha256` under `publicKey`.
    static bool verifyRelease(const QString& version, const QByteArray& sha256, const QByteArray& signature,
                              const QByteArray& publicKey, QString* error = nullptr);
};
