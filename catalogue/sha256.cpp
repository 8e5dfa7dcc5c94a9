/*
 * Streams data through an OpenSSL digest context and returns the result as hexadecimal text. Both
 * entry points follow the same order: create an initialised context, feed it bytes, then finish it
 * once. The file version feeds it chunk by chunk, the in-memory version in a single update. Every
 * failure leaves as a CatalogueError, and the context is freed by its smart pointer on each path.
 */
#include "catalogue/sha256.h"

#include "catalogue/catalogue_error.h"
#include "platform/read_only_file.h"

#include <QByteArray>
#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace lichtsieb {

namespace {

constexpr qint64 HASH_CHUNK_SIZE = 1048576;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// EVP picks the processor's SHA extensions where present.
DigestContext new_sha256_context() {
    // Owned before the checks, so a failed initialisation still frees the context when the throw
    // unwinds.
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw CatalogueError(QStringLiteral("SHA-256 kann nicht berechnet werden"));
    return context;
}

// Ends the context's calculation: no further update may follow without a new initialisation.
QString finish_digest(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1)
        throw CatalogueError(QStringLiteral("SHA-256 kann nicht berechnet werden"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

} // namespace

QString compute_sha256(const QString& file_path) {
    QFile file;
    QString error;
    if (!open_read_only(file, file_path, &error))
        throw CatalogueError(error);
    DigestContext context = new_sha256_context();
    QByteArray chunk(HASH_CHUNK_SIZE, Qt::Uninitialized);
    for (;;) {
        // A short read is fine, because just the `got` bytes are hashed; the rest of the
        // uninitialised buffer is never looked at. Zero means the end, a negative count an error.
        const qint64 got = file.read(chunk.data(), HASH_CHUNK_SIZE);
        if (got < 0)
            throw CatalogueError(file.errorString());
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), chunk.constData(), size_t(got)) != 1)
            throw CatalogueError(QStringLiteral("SHA-256 kann nicht berechnet werden"));
    }
    return finish_digest(context.get());
}

QString sha256_of_bytes(const QByteArray& bytes) {
    DigestContext context = new_sha256_context();
    if (EVP_DigestUpdate(context.get(), bytes.constData(), size_t(bytes.size())) != 1)
        throw CatalogueError(QStringLiteral("SHA-256 kann nicht berechnet werden"));
    return finish_digest(context.get());
}

} // namespace lichtsieb
