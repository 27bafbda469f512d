/*
 * Checks the stored settings in a temporary home: what the getters return for absent, empty and
 * unusable values, and what a write sets off. The tests go through the one shared Settings object.
 * Where the raw stored form matters, they open a second QSettings on the same organization and
 * application names. The typed getters fall back to defaults, while storedText and storedBool
 * return nullopt when there is no usable value.
 */
#include "app/model/Settings.h"
#include "support/TestSupport.h"

#include <QSettings>
#include <QSignalSpy>

namespace veldmark {
namespace {

using SettingsTest = test::TemporaryHome;

TEST_F(SettingsTest, AbsentKeysGiveTheirDefaultsAndDifferFromAStoredEmptyText) {
    Settings& settings = Settings::shared();
    EXPECT_TRUE(settings.menuBar());
    EXPECT_FALSE(settings.didWelcome());
    EXPECT_EQ(settings.shortcut(), QStringLiteral("optionSpace"));
    EXPECT_EQ(settings.pinnedTools(), QStringLiteral("applications,shell,assistant,projects,history"));
    EXPECT_EQ(settings.fileLayout(), QStringLiteral("列表"));
    EXPECT_EQ(settings.storedText(Settings::kPinnedTools), std::nullopt);

    settings.setPinnedTools(QString());
    // A null and an empty QString compare equal, but an absent key would give nullopt, so this
    // shows that the key now exists.
    EXPECT_EQ(settings.storedText(Settings::kPinnedTools), QString());
    EXPECT_EQ(settings.pinnedTools(), QString());
}

TEST_F(SettingsTest, ABooleanKeyHoldingTextThatIsNoBooleanReadsAsItsDefault) {
    {
        // The block ends this object's life before the shared settings are read; its destructor
        // writes pending changes out.
        QSettings raw(QStringLiteral("Veldmark"), QStringLiteral("Veldmark"));
        raw.setValue(Settings::kMenuBar, QStringLiteral("maybe"));
    }
    EXPECT_EQ(Settings::shared().storedBool(Settings::kMenuBar), std::nullopt);
    EXPECT_TRUE(Settings::shared().menuBar());
    Settings::shared().setMenuBar(false);
    EXPECT_FALSE(Settings::shared().menuBar());
}

TEST_F(SettingsTest, EveryWriteSignalsItsKeyAndReachesTheFileAtOnce) {
    // The spy must exist before the writes, as it records only signals sent after its creation.
    QSignalSpy spy(&Settings::shared(), &Settings::changed);
    Settings::shared().setFileLayout(QStringLiteral("画廊"));
    Settings::shared().setDidWelcome(true);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), Settings::kFileLayout);
    EXPECT_EQ(spy.at(1).at(0).toString(), Settings::kDidWelcome);
    QSettings raw(QStringLiteral("Veldmark"), QStringLiteral("Veldmark"));
    EXPECT_EQ(raw.value(Settings::kFileLayout).toString(), QStringLiteral("画廊"));
    // Qt fixes its settings folder at the first use in a process, so ask it which file it wrote.
    EXPECT_TRUE(QFileInfo::exists(raw.fileName()));
}

TEST_F(SettingsTest, TheDeepSeekModelIsOneOfTheTwoAndTheAddressHasItsDefault) {
    Settings& settings = Settings::shared();
    EXPECT_EQ(settings.deepSeekModel(), QStringLiteral("deepseek-v4-flash"));
    EXPECT_EQ(settings.deepSeekBaseURL(), QStringLiteral("https://api.deepseek.com"));
    settings.setDeepSeekModel(QStringLiteral("deepseek-v4-pro"));
    EXPECT_EQ(settings.deepSeekModel(), QStringLiteral("deepseek-v4-pro"));
    // Stored after the other model, so reading flash again proves the fallback and not a leftover
    // value.
    settings.setDeepSeekModel(QStringLiteral("deepseek-chat"));
    EXPECT_EQ(settings.deepSeekModel(), QStringLiteral("deepseek-v4-flash")) << "another stored model reads as flash";
    settings.setDeepSeekBaseURL(QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(settings.deepSeekBaseURL(), QStringLiteral("http://127.0.0.1:8080"));
}

} // namespace
} // namespace veldmark
