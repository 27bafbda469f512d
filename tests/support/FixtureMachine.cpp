#include "support/FixtureMachine.h"

#include "engine/core/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <sys/stat.h>
#include <unistd.h>

namespace veldmark::test {
namespace {

plist_t toNode(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        plist_t dict = ::plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            ::plist_dict_set_item(dict, it.key().toUtf8().constData(), toNode(it.value()));
        }
        return dict;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = ::plist_new_array();
        for (const QVariant& item : value.toList()) {
            ::plist_array_append_item(array, toNode(item));
        }
        return array;
    }
    case QMetaType::Bool: return ::plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return ::plist_new_uint(value.toULongLong());
    case QMetaType::Double: return ::plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return ::plist_new_data(data.constData(), static_cast<uint64_t>(data.size()));
    }
    default: return ::plist_new_string(value.toString().toUtf8().constData());
    }
}

QString makeParents(const QString& path) {
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << path.toStdString();
    return path;
}

} // namespace

FixtureMachine::FixtureMachine() {
    EXPECT_TRUE(m_dir.isValid());
    m_root = FileSystem::realPath(m_dir.path());
    m_systemRoot = m_root + QStringLiteral("/system");
    m_home = m_root + QStringLiteral("/home");
    m_markers = m_root + QStringLiteral("/markers");
    for (const QString& path : {m_systemRoot, m_home, m_markers}) {
        EXPECT_TRUE(QDir().mkpath(path));
    }
}

QString FixtureMachine::system(const QString& absolutePath) const {
    return m_systemRoot + absolutePath;
}

QString FixtureMachine::home(const QString& relative) const {
    return relative.isEmpty() ? m_home : m_home + QLatin1Char('/') + relative;
}

DevelopmentInventory::Machine FixtureMachine::machine() const {
    return DevelopmentInventory::Machine{m_home, m_systemRoot, environment};
}

QString FixtureMachine::file(const QString& path, const QByteArray& data) const {
    QFile out(makeParents(path));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    EXPECT_EQ(out.write(data), data.size());
    return path;
}

QString FixtureMachine::folder(const QString& path) const {
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return path;
}

QString FixtureMachine::link(const QString& target, const QString& at) const {
    makeParents(at);
    EXPECT_EQ(::symlink(FileSystem::encode(target).constData(), FileSystem::encode(at).constData()), 0)
        << at.toStdString();
    return at;
}

QString FixtureMachine::fifo(const QString& path) const {
    makeParents(path);
    EXPECT_EQ(::mkfifo(FileSystem::encode(path).constData(), 0644), 0) << path.toStdString();
    return path;
}

QByteArray FixtureMachine::desktopEntryText(const QString& name, const QStringList& lines) {
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=/usr/bin/false\n").arg(name);
    for (const QString& line : lines) {
        text += line + QLatin1Char('\n');
    }
    return text.toUtf8();
}

QString FixtureMachine::desktopEntry(const QString& path, const QByteArray& text) const {
    return file(path, text);
}

QString FixtureMachine::debianPackage(const QString& package, const QStringList& paths) const {
    QByteArray list = "/.\n";
    for (const QString& path : paths) {
        list += FileSystem::encode(path) + '\n';
    }
    return file(system(QStringLiteral("/var/lib/dpkg/info/") + package + QStringLiteral(".list")), list);
}

QString FixtureMachine::flatpak(const QString& installation, const QString& id, const QByteArray& text,
                                const QString& componentId) const {
    const QString app = installation + QStringLiteral("/app/") + id;
    const QString deploy = app + QStringLiteral("/x86_64/stable/0123abcd");
    const QString name = id + QStringLiteral(".desktop");
    file(deploy + QStringLiteral("/export/share/applications/") + name, text);
    folder(deploy + QStringLiteral("/files/bin"));
    if (!componentId.isEmpty()) {
        file(deploy + QStringLiteral("/files/share/metainfo/") + id + QStringLiteral(".metainfo.xml"),
             QStringLiteral("<?xml version=\"1.0\"?>\n<component type=\"desktop-application\">\n  <id>%1</id>\n"
                            "  <name>x</name>\n</component>\n")
                 .arg(componentId)
                 .toUtf8());
    }
    link(QStringLiteral("x86_64/stable"), app + QStringLiteral("/current"));
    link(QStringLiteral("0123abcd"), app + QStringLiteral("/x86_64/stable/active"));
    return link(QStringLiteral("../../../app/") + id + QStringLiteral("/current/active/export/share/applications/") + name,
                installation + QStringLiteral("/exports/share/applications/") + name);
}

QString FixtureMachine::snap(const QString& name, const QString& app, const QByteArray& text) const {
    folder(system(QStringLiteral("/snap/") + name + QStringLiteral("/42/meta")));
    return file(system(QStringLiteral("/var/lib/snapd/desktop/applications/")) + name + QLatin1Char('_') + app +
                    QStringLiteral(".desktop"),
                text);
}

QByteArray FixtureMachine::entryStarting(const QString& name, const QString& program) {
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=\"%2\" %U\n").arg(name, program).toUtf8();
}

QByteArray FixtureMachine::propertyList(const QVariantMap& values, bool binary) {
    plist_t root = toNode(values);
    char* bytes = nullptr;
    uint32_t length = 0;
    if (binary) {
        ::plist_to_bin(root, &bytes, &length);
    } else {
        ::plist_to_xml(root, &bytes, &length);
    }
    const QByteArray data(bytes, static_cast<qsizetype>(length));
    if (binary) {
        ::plist_to_bin_free(bytes);
    } else {
        ::plist_to_xml_free(bytes);
    }
    ::plist_free(root);
    return data;
}

QString FixtureMachine::bundle(const QString& folder, const QString& fileName, const QVariantMap& information,
                               bool binary, const QHash<QString, QVariantMap>& localized) const {
    const QString bundle = folder + QLatin1Char('/') + fileName;
    file(bundle + QStringLiteral("/Contents/Info.plist"), propertyList(information, binary));
    for (auto it = localized.cbegin(); it != localized.cend(); ++it) {
        file(bundle + QStringLiteral("/Contents/Resources/") + it.key() + QStringLiteral(".lproj/InfoPlist.strings"),
             propertyList(it.value(), true));
    }
    return bundle;
}

QString FixtureMachine::command(const QString& folder, const QString& name, bool executable) const {
    const QString path = folder + QLatin1Char('/') + name;
    const QString marker = m_markers + QLatin1Char('/') + QString(path).replace(QLatin1Char('/'), QLatin1Char('_'));
    file(path, QStringLiteral("#!/bin/sh\n: > '%1'\n").arg(marker).toUtf8());
    EXPECT_EQ(::chmod(FileSystem::encode(path).constData(), executable ? 0755 : 0644), 0);
    return path;
}

QStringList FixtureMachine::commandsRun() const {
    return QDir(m_markers).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString FixtureMachine::formula(const QString& prefix, const QString& name, const QString& version,
                                const QStringList& commands) const {
    const QString versionFolder = prefix + QStringLiteral("/Cellar/") + name + QLatin1Char('/') + version;
    file(versionFolder + QStringLiteral("/INSTALL_RECEIPT.json"), "{\"homebrew_version\":\"4.3.0\"}");
    for (const QString& name : commands) {
        command(versionFolder + QStringLiteral("/bin"), name);
    }
    return versionFolder;
}

QString FixtureMachine::cask(const QString& prefix, const QString& name, const QString& version) const {
    const QString caskFolder = prefix + QStringLiteral("/Caskroom/") + name;
    folder(caskFolder + QStringLiteral("/.metadata/") + version);
    return folder(caskFolder + QLatin1Char('/') + version);
}

QString FixtureMachine::npmPackage(const QString& prefix, const QString& name, const QJsonObject& manifest) const {
    const QString packageFolder = prefix + QStringLiteral("/lib/node_modules/") + name;
    file(packageFolder + QStringLiteral("/package.json"), QJsonDocument(manifest).toJson());
    return packageFolder;
}

QString FixtureMachine::pipxEnvironment(const QString& pipxHome, const QString& name,
                                        const QJsonObject& metadata) const {
    const QString environment = pipxHome + QStringLiteral("/venvs/") + name;
    file(environment + QStringLiteral("/pipx_metadata.json"), QJsonDocument(metadata).toJson());
    return environment;
}

QJsonObject FixtureMachine::pipxMetadata(const QString& package, const QString& version) {
    return QJsonObject{{QStringLiteral("main_package"),
                        QJsonObject{{QStringLiteral("package"), package}, {QStringLiteral("package_version"), version}}},
                       {QStringLiteral("pipx_metadata_version"), QStringLiteral("0.5")}};
}

QString FixtureMachine::runtimeVersion(const QString& versions, const QString& version, const QStringList& commands,
                                       const QString& subpath) const {
    const QString versionFolder = versions + QLatin1Char('/') + version;
    folder(versionFolder + QLatin1Char('/') + subpath);
    for (const QString& name : commands) {
        command(versionFolder + QLatin1Char('/') + subpath, name);
    }
    return versionFolder;
}

} // namespace veldmark::test
