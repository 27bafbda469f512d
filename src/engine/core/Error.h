// The error types every engine operation throws; the message is the sentence the user sees.
// Thread rules: plain values, safe to copy across threads.
#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace veldmark {

// Base of every error this program throws. `message()` is the user-visible Chinese sentence.
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    ~Error() override = default;
    QString message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Cooperative cancellation: passed on by callers, never shown.
class Cancelled : public Error {
public:
    Cancelled() : Error(QStringLiteral("操作已取消。")) {}
};

// File errors with the platform's well-known codes; code and path stay readable for callers that branch on them.
class FileError : public Error {
public:
    enum Code {
        NoSuchFile = 4,
        ReadUnknown = 256,
        ReadNoPermission = 257,
        ReadInvalidFileName = 258,
        ReadCorruptFile = 259,
        ReadNoSuchFile = 260,
        ReadInapplicableStringEncoding = 261,
        ReadUnsupportedScheme = 262,
        ReadTooLarge = 263,
        WriteUnknown = 512,
        WriteNoPermission = 513,
        WriteInvalidFileName = 514,
        WriteFileExists = 516,
        WriteOutOfSpace = 640,
        WriteVolumeReadOnly = 642,
    };

    FileError(int code, QString path);
    int code() const { return m_code; }
    // Absolute path the error is about; empty when the error names no file.
    QString path() const { return m_path; }

private:
    int m_code;
    QString m_path;
};

// An errno-level failure of the operating system, with a Chinese sentence for the common values.
class SystemError : public Error {
public:
    SystemError(int errnum, QString path = {});
    int errnum() const { return m_errnum; }
    QString path() const { return m_path; }
    // The Chinese sentence for an errno value (the system's own text for uncommon ones).
    static QString describe(int errnum);

private:
    int m_errnum;
    QString m_path;
};

// A JSON record that cannot be read: missing required key, wrong type, unknown raw value.
class DecodingError : public Error {
public:
    explicit DecodingError(QString detail);
    // The decoder's own description (the message wraps it in a Chinese sentence).
    QString detail() const { return m_detail; }

private:
    QString m_detail;
};

[[noreturn]] void throwErrno(int errnum, const QString& path = {});
// The failure of an exclusive rename (renameat2 with RENAME_NOREPLACE): a volume that cannot promise not to
// replace an existing name (EINVAL) says so in a sentence of its own, every other errno as throwErrno does.
[[noreturn]] void throwExclusiveRenameErrno(int errnum, const QString& path = {});

// The user-visible text of any exception: our message, or the standard library's text.
QString errorMessage(const std::exception& error);

} // namespace veldmark
