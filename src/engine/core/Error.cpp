/*
 * Builds the Chinese sentences that the error types carry. The constructors compose the whole
 * message up front and pass it to the Error base, keeping the code, errno, path or detail beside
 * it for callers that branch. The two throw helpers turn an errno into an exception, and
 * errorMessage() gets the sentence back from whatever was caught.
 */
#include "engine/core/Error.h"

#include "engine/core/FileSystem.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace veldmark {

namespace {

// A path ending in a slash has no file name, so "/a/b/" is quoted whole while "/a/b" gives just b.
// displayText() replaces kept bytes that are not UTF-8, which could not be shown.
QString quotedName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return QStringLiteral("“%1”").arg(FileSystem::displayText(name.isEmpty() ? path : name));
}

QString fileErrorMessage(int code, const QString& path) {
    const QString name = quotedName(path);
    // quotedName() returns a bare pair of quotation marks for an empty path, so every case needs a
    // wording without a name.
    const bool named = !path.isEmpty();
    switch (code) {
    case FileError::NoSuchFile:
    case FileError::ReadNoSuchFile:
        return named ? QStringLiteral("未能打开文件%1，因为它不存在。").arg(name)
                     : QStringLiteral("未能打开文件，因为它不存在。");
    case FileError::ReadNoPermission:
        return named ? QStringLiteral("未能打开文件%1，因为你没有查看它的权限。").arg(name)
                     : QStringLiteral("未能打开文件，因为你没有查看它的权限。");
    case FileError::ReadInvalidFileName:
        return named ? QStringLiteral("未能打开文件%1，因为文件名无效。").arg(name)
                     : QStringLiteral("文件名无效。");
    case FileError::ReadCorruptFile:
        return named ? QStringLiteral("未能打开文件%1，因为它的格式不正确。").arg(name)
                     : QStringLiteral("未能打开文件，因为它的格式不正确。");
    case FileError::ReadInapplicableStringEncoding:
        return named ? QStringLiteral("未能打开文件%1，因为文本编码不适用。").arg(name)
                     : QStringLiteral("未能打开文件，因为文本编码不适用。");
    case FileError::ReadUnsupportedScheme:
        return named ? QStringLiteral("未能打开%1，因为不支持该类型的项目。").arg(name)
                     : QStringLiteral("不支持该类型的项目。");
    case FileError::ReadTooLarge:
        return named ? QStringLiteral("未能打开文件%1，因为它太大了。").arg(name)
                     : QStringLiteral("未能打开文件，因为它太大了。");
    case FileError::WriteNoPermission:
        return named ? QStringLiteral("未能存储文件%1，因为你没有写入权限。").arg(name)
                     : QStringLiteral("未能存储文件，因为你没有写入权限。");
    case FileError::WriteInvalidFileName:
        return named ? QStringLiteral("未能存储文件%1，因为文件名无效。").arg(name)
                     : QStringLiteral("未能存储文件，因为文件名无效。");
    case FileError::WriteFileExists:
        return named ? QStringLiteral("未能存储%1，因为已存在同名项目。").arg(name)
                     : QStringLiteral("未能存储，因为已存在同名项目。");
    case FileError::WriteOutOfSpace:
        return named ? QStringLiteral("未能存储文件%1，因为磁盘空间不足。").arg(name)
                     : QStringLiteral("未能存储文件，因为磁盘空间不足。");
    case FileError::WriteVolumeReadOnly:
        return named ? QStringLiteral("未能存储文件%1，因为宗卷是只读的。").arg(name)
                     : QStringLiteral("未能存储文件，因为宗卷是只读的。");
    case FileError::WriteUnknown:
        return named ? QStringLiteral("未能存储文件%1。").arg(name) : QStringLiteral("未能存储文件。");
    // A code outside the enum is worded as an unknown read failure, even if it came from a write.
    case FileError::ReadUnknown:
    default:
        return named ? QStringLiteral("未能打开文件%1。").arg(name) : QStringLiteral("未能打开文件。");
    }
}

} // namespace

// The base is initialised first, so the message is built from path before the member initialiser
// moves it away.
FileError::FileError(int code, QString path)
    : Error(fileErrorMessage(code, path)), m_code(code), m_path(std::move(path)) {}

QString SystemError::describe(int errnum) {
    switch (errnum) {
    case ENOENT: return QStringLiteral("文件或文件夹不存在。");
    case EACCES:
    case EPERM: return QStringLiteral("没有访问权限。");
    case EEXIST: return QStringLiteral("已存在同名项目。");
    case ENOTDIR: return QStringLiteral("路径中的某一项不是文件夹。");
    case EISDIR: return QStringLiteral("该项目是文件夹。");
    case ELOOP: return QStringLiteral("路径中含有符号链接。");
    case ENOSPC: return QStringLiteral("磁盘空间不足。");
    case EROFS: return QStringLiteral("宗卷是只读的。");
    case EXDEV: return QStringLiteral("不能跨宗卷移动项目。");
    case ENOTEMPTY: return QStringLiteral("文件夹不是空的。");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件过多。");
    case ENAMETOOLONG: return QStringLiteral("文件名过长。");
    case EIO: return QStringLiteral("读写文件时发生输入输出错误。");
    case EBUSY: return QStringLiteral("资源正忙。");
    case EINVAL: return QStringLiteral("参数无效。");
    case ENOMEM: return QStringLiteral("内存不足。");
    default: return QString::fromLocal8Bit(std::strerror(errnum));
    }
}

// Both values go into one arg() call: with chained calls, a place marker inside the first inserted
// text would be taken for one of the pattern's own.
SystemError::SystemError(int errnum, QString path)
    : Error(path.isEmpty() ? describe(errnum) : QStringLiteral("%1（%2）").arg(describe(errnum), path)),
      m_errnum(errnum), m_path(std::move(path)) {}

DecodingError::DecodingError(QString detail)
    : Error(QStringLiteral("无法读取数据，因为它的格式不正确。（%1）").arg(detail)), m_detail(std::move(detail)) {}

void throwErrno(int errnum, const QString& path) {
    throw SystemError(errnum, path);
}

void throwExclusiveRenameErrno(int errnum, const QString& path) {
    // This throws a plain Error, so a handler for SystemError that reads errnum() does not see
    // EINVAL from here.
    if (errnum == EINVAL) {
        throw Error(QStringLiteral("此磁盘不支持不替换已有项目的重命名，文件未移动。"));
    }
    throwErrno(errnum, path);
}

QString errorMessage(const std::exception& error) {
    // The cast needs a reference to the original object; an exception caught by value as
    // std::exception has lost its type and falls through to what().
    if (const auto* own = dynamic_cast<const Error*>(&error)) {
        return own->message();
    }
    return QString::fromUtf8(error.what());
}

} // namespace veldmark
