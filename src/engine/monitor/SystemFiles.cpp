#include "engine/monitor/SystemFiles.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QList>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark::SystemFiles {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::optional<QByteArray> read(const QByteArray& path, qint64 limit) {
    return readAt(AT_FDCWD, path.constData(), path, limit);
}

std::optional<QByteArray> readAt(int folder, const char* name, const QByteArray& path, qint64 limit) {
    // Non-blocking, so a pipe standing in a fixture tree never holds the reader; for a regular file the flag
    // changes nothing.
    const FileSystem::UniqueFd file(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT || errno == ESRCH) {
            return std::nullopt;
        }
        throwErrno(errno, FileSystem::decode(path));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        throwErrno(errno, FileSystem::decode(path));
    }
    if (!S_ISREG(st.st_mode)) {
        throw FileError(FileError::ReadCorruptFile, FileSystem::decode(path));
    }
    // Kernel files report a size of 0 or a page and are read until the end; one byte beyond the limit is enough
    // to refuse the file.
    QByteArray data(qsizetype(std::min<qint64>(limit + 1, 4096)), Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (filled > limit) {
                throw FileError(FileError::ReadCorruptFile, FileSystem::decode(path));
            }
            data.resize(qsizetype(std::min<qint64>(limit + 1, qint64(data.size()) * 4)));
        }
        const ssize_t n = ::read(file.get(), data.data() + filled, size_t(data.size() - filled));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == ESRCH) {
                return std::nullopt;
            }
            throwErrno(errno, FileSystem::decode(path));
        }
        if (n == 0) {
            break;
        }
        filled += n;
    }
    if (filled > limit) {
        throw FileError(FileError::ReadCorruptFile, FileSystem::decode(path));
    }
    data.truncate(filled);
    return data;
}

std::optional<quint64> unsignedNumber(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 20) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const quint64 digit = quint64(c - '0');
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<qint64> signedNumber(QByteArrayView text) {
    const bool negative = text.startsWith('-');
    const std::optional<quint64> magnitude = unsignedNumber(negative ? text.sliced(1) : text);
    if (!magnitude || *magnitude > quint64(std::numeric_limits<qint64>::max())) {
        return std::nullopt;
    }
    return negative ? -qint64(*magnitude) : qint64(*magnitude);
}

QList<QByteArrayView> lines(QByteArrayView text) {
    QList<QByteArrayView> found;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            end = text.size();
        }
        found.append(text.sliced(start, end - start));
        start = end + 1;
    }
    return found;
}

std::optional<quint64> hexadecimal(QByteArrayView text) {
    if (!text.startsWith("0x") || text.size() < 3 || text.size() > 18) {
        return std::nullopt;
    }
    for (char c : text.sliced(2)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    return text.sliced(2).toULongLong(nullptr, 16);
}

QByteArrayView attributeValue(QByteArrayView text) {
    return text.endsWith('\n') ? text.chopped(1) : text;
}

QList<QByteArrayView> statusWords(QByteArrayView text, QByteArrayView key) {
    QList<QByteArrayView> words;
    for (const QByteArrayView line : lines(text)) {
        if (line.size() <= key.size() || !line.startsWith(key) || line.at(key.size()) != ':') {
            continue;
        }
        const QByteArrayView rest = line.sliced(key.size() + 1);
        qsizetype i = 0;
        while (i < rest.size()) {
            while (i < rest.size() && isSpace(rest.at(i))) {
                ++i;
            }
            const qsizetype wordStart = i;
            while (i < rest.size() && !isSpace(rest.at(i))) {
                ++i;
            }
            if (i > wordStart) {
                words.append(rest.sliced(wordStart, i - wordStart));
            }
        }
        return words;
    }
    return words;
}

std::optional<quint64> statusBytes(QByteArrayView text, QByteArrayView key) {
    const QList<QByteArrayView> words = statusWords(text, key);
    if (words.isEmpty() || words.size() > 2) {
        return std::nullopt;
    }
    const std::optional<quint64> value = unsignedNumber(words.first());
    if (!value) {
        return std::nullopt;
    }
    if (words.size() == 1) {
        return value;
    }
    if (words.at(1) != "kB" || *value > std::numeric_limits<quint64>::max() / 1024) {
        return std::nullopt;
    }
    return *value * 1024;
}

} // namespace veldmark::SystemFiles
