// Helpers of the benchmarks that work on generated trees: where the tree goes, and the plain hashing of one
// file that baselines compare with.
#pragma once

#include "engine/core/FileSystem.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

// Next to the program (a build folder is on disk, unlike a memory-backed /tmp), or $VELDMARK_BENCH_DIR.
inline QString benchFolder() {
    const QByteArray given = qgetenv("VELDMARK_BENCH_DIR");
    if (!given.isEmpty()) {
        return QString::fromLocal8Bit(given);
    }
    return QFileInfo(veldmark::FileSystem::realPath(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// Ends a benchmark whose generated data cannot be made: a figure of half a tree would mislead.
[[noreturn]] inline void benchFail(const char* what, const QString& path) {
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(path));
    std::exit(1);
}

// Writes a generated file (parents made) and gives it `mode`.
inline void benchWrite(const QString& path, const QByteArray& data, mode_t mode = 0644) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        benchFail("cannot make the folder of", path);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        benchFail("cannot write", path);
    }
    file.close();
    ::chmod(veldmark::FileSystem::encode(path).constData(), mode);
}

// The kind of file system `path` lies on, as the benchmarks print it beside their figures.
inline const char* fileSystemName(const QString& path) {
    struct statfs fs {};
    if (::statfs(veldmark::FileSystem::encode(path).constData(), &fs) != 0) {
        return "unknown";
    }
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: return "ext2/3/4";
    case XFS_SUPER_MAGIC: return "xfs";
    case BTRFS_SUPER_MAGIC: return "btrfs";
    case TMPFS_MAGIC: return "tmpfs (memory, not a disk)";
    case OVERLAYFS_SUPER_MAGIC: return "overlay";
    default: return "other";
    }
}

// Opens, reads and SHA-256-hashes one file in chunks of `buffer`'s size; returns the digest's first byte.
inline unsigned char hashFile(const QByteArray& path, std::vector<unsigned char>& buffer) {
    const veldmark::FileSystem::UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    ssize_t n = 0;
    while ((n = ::read(fd.get(), buffer.data(), buffer.size())) > 0) {
        EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return digest[0];
}
