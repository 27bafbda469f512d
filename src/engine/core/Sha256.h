// One SHA-256 digest fed piece by piece (OpenSSL's EVP, hardware-accelerated where the processor offers it).
// Thread rules: one value per thread; it owns its context.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace veldmark {

class Sha256 {
public:
    // `path` names the file the digest is of, for the error a failing library gives (FileError 256).
    explicit Sha256(QString path = {});
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t size);
    // The 32 bytes of the digest; the value is spent afterwards.
    QByteArray finish();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    QString m_path;
};

} // namespace veldmark
