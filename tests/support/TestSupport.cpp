#include "support/TestSupport.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cstdlib>

namespace veldmark::test {

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

void makeFolder(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

void TemporaryHome::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    const QString root = m_dir.path();
    const QList<QPair<QByteArray, QString>> places{
        {"HOME", root + QStringLiteral("/home")},
        {"XDG_DATA_HOME", root + QStringLiteral("/home/.local/share")},
        {"XDG_CONFIG_HOME", root + QStringLiteral("/home/.config")},
        {"XDG_CACHE_HOME", root + QStringLiteral("/home/.cache")},
    };
    for (const auto& [name, value] : places) {
        m_saved.insert(name, qgetenv(name.constData()));
        QDir().mkpath(value);
        qputenv(name.constData(), QFile::encodeName(value));
    }
    QStandardPaths::setTestModeEnabled(false);
    // QSettings takes the configuration folder once per process; each test gets its own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/home/.config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/home/.config"));
}

void TemporaryHome::TearDown() {
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value().isEmpty()) {
            qunsetenv(it.key().constData());
        } else {
            qputenv(it.key().constData(), it.value());
        }
    }
}

QString TemporaryHome::path(const QString& relative) const {
    return relative.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char('/') + relative;
}

} // namespace veldmark::test
