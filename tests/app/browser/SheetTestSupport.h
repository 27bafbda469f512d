// Helpers for the browser sheets' tests: sparse files, and finding the kit's plain widgets by name.
#pragma once

#include "app/kit/KitTestSupport.h"
#include "engine/core/FileSystem.h"
#include "support/TestSupport.h"

#include <QWidget>
#include <fcntl.h>
#include <unistd.h>

namespace veldmark::test {

// A file of `size` bytes that takes no room on disk.
inline void sparseFile(const QString& path, qint64 size) {
    makeFolder(FileSystem::parentPath(path));
    const int fd = ::open(FileSystem::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// The kit's plain widgets have no meta-object of their own, so they are found by name and then cast.
template <typename T>
T* namedChild(const QWidget* sheet, const QString& name) {
    return dynamic_cast<T*>(sheet->findChild<QWidget*>(name));
}
template <typename T>
T* visibleChild(const QWidget* sheet, const QString& name) {
    T* child = namedChild<T>(sheet, name);
    return child && child->isVisible() ? child : nullptr;
}

} // namespace veldmark::test
