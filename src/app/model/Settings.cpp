/*
 * Reads and writes the application's preferences through QSettings, keeping no copy of the values
 * itself. Getters for text and switches go through storedText() or storedBool() and fall back to a
 * default when nothing usable is stored, while the byte-array getters read the value directly.
 * Setters go through write(), which stores the value and then emits changed() with the key, so
 * listeners can read the new value at once.
 */
#include "app/model/Settings.h"

#include "engine/ai/DeepSeekClient.h"

#include <QSettings>

namespace veldmark {

namespace {

// The two names decide where the settings are stored; changing either would make existing values
// unreachable. QSettings cannot be copied, so the object has to be built directly in the return
// statement.
QSettings open() {
    return QSettings(QStringLiteral("Veldmark"), QStringLiteral("Veldmark"));
}

} // namespace

Settings& Settings::shared() {
    static Settings* settings = new Settings; // lives as long as the process; never destroyed at exit
    return *settings;
}

std::optional<QString> Settings::storedText(const QString& key) const {
    const QSettings settings = open();
    // Checking for the key keeps a stored empty string apart from a missing one; only the missing
    // key leads to the default.
    if (!settings.contains(key))
        return std::nullopt;
    return settings.value(key).toString();
}

std::optional<bool> Settings::storedBool(const QString& key) const {
    const QSettings settings = open();
    if (!settings.contains(key))
        return std::nullopt;
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The INI backend reads every value back as text.
    const QString text = value.toString();
    // The comparison is exact: "TRUE" or "1" counts as not stored, so the caller's default
    // applies.
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// The inner block destroys the QSettings object before the signal goes out, so a listener that
// reads the key does so after the write. The signal is sent even when the value is the same as
// before.
void Settings::write(const QString& key, const QVariant& value) {
    {
        QSettings settings = open();
        settings.setValue(key, value);
    }
    emit changed(key);
}

// Once the key is gone, its getter returns the default again, or an empty array for the byte-array
// settings.
void Settings::remove(const QString& key) {
    {
        QSettings settings = open();
        settings.remove(key);
    }
    emit changed(key);
}

bool Settings::menuBar() const {
    return storedBool(kMenuBar).value_or(kMenuBarDefault);
}
void Settings::setMenuBar(bool on) {
    write(kMenuBar, on);
}
QString Settings::shortcut() const {
    return storedText(kShortcut).value_or(kShortcutDefault);
}
void Settings::setShortcut(const QString& rawValue) {
    write(kShortcut, rawValue);
}
bool Settings::didWelcome() const {
    return storedBool(kDidWelcome).value_or(kDidWelcomeDefault);
}
void Settings::setDidWelcome(bool done) {
    write(kDidWelcome, done);
}
QString Settings::pinnedTools() const {
    return storedText(kPinnedTools).value_or(kPinnedToolsDefault);
}
void Settings::setPinnedTools(const QString& text) {
    write(kPinnedTools, text);
}
QString Settings::fileLayout() const {
    return storedText(kFileLayout).value_or(kFileLayoutDefault);
}
void Settings::setFileLayout(const QString& rawValue) {
    write(kFileLayout, rawValue);
}
bool Settings::archiveFeedbackEnabled() const {
    return storedBool(kArchiveFeedbackEnabled).value_or(kArchiveFeedbackEnabledDefault);
}
void Settings::setArchiveFeedbackEnabled(bool on) {
    write(kArchiveFeedbackEnabled, on);
}
QString Settings::deepSeekModel() const {
    const std::optional<QString> stored = storedText(kDeepSeekModel);
    // A stored name that the client does not recognise is treated like a missing one. The stored
    // text itself is left in place, and the setter accepts any text without this check.
    return stored && DeepSeekClient::modelFromRawValue(*stored) ? *stored : kDeepSeekModelDefault;
}
void Settings::setDeepSeekModel(const QString& model) {
    write(kDeepSeekModel, model);
}
QString Settings::deepSeekBaseURL() const {
    return storedText(kDeepSeekBaseURL).value_or(kDeepSeekBaseURLDefault);
}
void Settings::setDeepSeekBaseURL(const QString& url) {
    write(kDeepSeekBaseURL, url);
}
QByteArray Settings::developmentApplicationFolders() const {
    const QSettings settings = open();
    // A missing key gives an invalid QVariant and so an empty array; callers cannot tell it from
    // stored empty data.
    return settings.value(kDevelopmentApplicationFolders).toByteArray();
}
void Settings::setDevelopmentApplicationFolders(const QByteArray& data) {
    write(kDevelopmentApplicationFolders, data);
}

QByteArray Settings::shellConfigurationFingerprints() const {
    return open().value(kShellConfigurationFingerprints).toByteArray();
}
void Settings::setShellConfigurationFingerprints(const QByteArray& data) {
    write(kShellConfigurationFingerprints, data);
}

QByteArray Settings::shellConfigurationChanges() const {
    return open().value(kShellConfigurationChanges).toByteArray();
}
void Settings::setShellConfigurationChanges(const QByteArray& data) {
    write(kShellConfigurationChanges, data);
}

} // namespace veldmark
