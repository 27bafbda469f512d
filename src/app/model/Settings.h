// The user defaults: every key the program keeps, declared once with its type and default, read and written
// through QSettings (organisation and application "Veldmark"). Views and models never spell a raw key.
// Thread rules: main thread only. Each access opens QSettings afresh, so tests that point XDG_CONFIG_HOME at
// a temporary folder get their own file.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

namespace veldmark {

class Settings : public QObject {
    Q_OBJECT
public:
    // The key names, as stored.
    static inline const QString kMenuBar = QStringLiteral("launcher.menuBar");
    static inline const QString kShortcut = QStringLiteral("launcher.shortcut");
    static inline const QString kDidWelcome = QStringLiteral("launcher.didWelcome");
    static inline const QString kPinnedTools = QStringLiteral("overview.pinnedTools");
    static inline const QString kFileLayout = QStringLiteral("inventory.fileLayout");
    static inline const QString kArchiveFeedbackEnabled = QStringLiteral("archiveFeedbackEnabled");
    static inline const QString kDeepSeekModel = QStringLiteral("deepSeekModel");
    static inline const QString kDeepSeekBaseURL = QStringLiteral("deepSeekBaseURL");
    static inline const QString kDevelopmentApplicationFolders = QStringLiteral("developmentApplicationFolders");
    static inline const QString kShellConfigurationFingerprints = QStringLiteral("shellConfigurationFingerprints");
    static inline const QString kShellConfigurationChanges = QStringLiteral("shellConfigurationChanges");

    // The defaults used when a key is absent (or, for the Booleans, holds no Boolean).
    static constexpr bool kMenuBarDefault = true;
    static inline const QString kShortcutDefault = QStringLiteral("optionSpace");
    static constexpr bool kDidWelcomeDefault = false;
    static inline const QString kPinnedToolsDefault = QStringLiteral("applications,shell,assistant,projects,history");
    static inline const QString kFileLayoutDefault = QStringLiteral("列表");
    static constexpr bool kArchiveFeedbackEnabledDefault = false;
    static inline const QString kDeepSeekModelDefault = QStringLiteral("deepseek-v4-flash");
    static inline const QString kDeepSeekBaseURLDefault = QStringLiteral("https://api.deepseek.com");

    // The one settings object of the process; it signals every write made through it.
    static Settings& shared();

    bool menuBar() const;
    void setMenuBar(bool on);
    QString shortcut() const;
    void setShortcut(const QString& rawValue);
    bool didWelcome() const;
    void setDidWelcome(bool done);
    QString pinnedTools() const;
    void setPinnedTools(const QString& text);
    QString fileLayout() const;
    void setFileLayout(const QString& rawValue);
    bool archiveFeedbackEnabled() const;
    void setArchiveFeedbackEnabled(bool on);
    // The raw value of one of the client's two models; any other stored text reads as the default.
    QString deepSeekModel() const;
    void setDeepSeekModel(const QString& model);
    // The service's base address, handed to the client, which refuses anything but https (or http to a
    // loopback address); no view sets it.
    QString deepSeekBaseURL() const;
    void setDeepSeekBaseURL(const QString& url);
    QByteArray developmentApplicationFolders() const;
    void setDevelopmentApplicationFolders(const QByteArray& data);
    // The shell sheet's memory of start-up files: a JSON object path -> digest text, and a JSON array of the
    // changes it found; empty bytes when absent.
    QByteArray shellConfigurationFingerprints() const;
    void setShellConfigurationFingerprints(const QByteArray& data);
    QByteArray shellConfigurationChanges() const;
    void setShellConfigurationChanges(const QByteArray& data);

    // A stored text, or nullopt when the key is absent (a stored empty text is "").
    std::optional<QString> storedText(const QString& key) const;
    // A stored Boolean, or nullopt when the key is absent or holds no Boolean.
    std::optional<bool> storedBool(const QString& key) const;
    // Removes a key (tests and resets), signalling like a write.
    void remove(const QString& key);

signals:
    // After any write through this object, with the key written.
    void changed(const QString& key);

private:
    Settings() = default;
    void write(const QString& key, const QVariant& value);
};

} // namespace veldmark
