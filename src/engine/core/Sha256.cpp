/*
 * Wraps an OpenSSL digest context: the constructor starts it, update() feeds it any number of
 * times, and finish() closes it once. Each failing library call becomes a FileError naming the
 * path.
 */
#include "engine/core/Sha256.h"

#include "engine/core/Error.h"

#include <openssl/evp.h>

namespace veldmark {

struct Sha256::Context {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256::Sha256(QString path) : m_context(std::make_unique<Context>()), m_path(std::move(path)) {
    // If this throws, the already built m_context still frees the digest context.
    if (!m_context->digest || EVP_DigestInit_ex(m_context->digest, EVP_sha256(), nullptr) != 1) {
        throw FileError(FileError::ReadUnknown, m_path);
    }
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
    if (EVP_DigestUpdate(m_context->digest, data, size) != 1) {
        throw FileError(FileError::ReadUnknown, m_path);
    }
}

QByteArray Sha256::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->digest, digest, &length) != 1) {
        throw FileError(FileError::ReadUnknown, m_path);
    }
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

} // namespace veldmark
