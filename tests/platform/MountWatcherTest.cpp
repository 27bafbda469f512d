#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "platform/MountWatcher.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/mount.h>

using namespace veldmark;

namespace {

TEST(MountWatcher, SignalsOnMountAndUnmount) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MountWatcher watcher;
    QSignalSpy spy(&watcher, &MountWatcher::changed);
    const QByteArray target = FileSystem::encode(dir.path());
    if (::mount("veldmark-test", target.constData(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "mounting needs privileges this machine does not give";
    }
    EXPECT_TRUE(spy.wait(5000));
    spy.clear();
    ASSERT_EQ(::umount(target.constData()), 0);
    EXPECT_TRUE(spy.wait(5000));
}

TEST(MountWatcher, MissingTableIsAnError) {
    EXPECT_THROW(MountWatcher(QStringLiteral("/nonexistent/mountinfo")), SystemError);
}

} // namespace
