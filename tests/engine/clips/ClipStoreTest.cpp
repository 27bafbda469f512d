#include "engine/clips/ClipStore.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

namespace veldmark {
namespace {

PasteboardContents text(const QString& value, QStringList types = {QStringLiteral("text/plain")}) {
    return PasteboardContents{std::move(types), value};
}

ClipStore::ClipErrorKind captureError(ClipStore& store, const PasteboardContents& contents) {
    try {
        store.capture(contents);
    } catch (const ClipStore::ClipError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "captured";
    return ClipStore::ClipErrorKind::copyFailed;
}

TEST(ClipStore, ARepeatedTextMovesToTheTopAsANewClipKeepingItsPin) {
    ClipStore store;
    store.capture(text(QStringLiteral("alpha")), Date{1});
    store.capture(text(QStringLiteral("beta")), Date{2});
    const ClipStore::Clip oldAlpha = store.clips().at(1);
    store.togglePin(oldAlpha.id);
    EXPECT_EQ(store.clips().at(1).id, oldAlpha.id); // pinning never moves a clip
    store.capture(text(QStringLiteral("alpha")), Date{3});
    ASSERT_EQ(store.clips().size(), 2);
    const ClipStore::Clip& alpha = store.clips().at(0);
    EXPECT_EQ(alpha.text, QStringLiteral("alpha"));
    EXPECT_NE(alpha.id, oldAlpha.id);
    EXPECT_EQ(alpha.date.seconds, 3);
    EXPECT_TRUE(alpha.pinned);
    store.capture(text(QStringLiteral("beta")), Date{4});
    EXPECT_FALSE(store.clips().at(0).pinned);

    // Canonically equivalent texts are one text; surrounding spaces make another.
    store.capture(text(QStringLiteral("caf\u00e9")));
    store.capture(text(QStringLiteral("cafe\u0301")));
    store.capture(text(QStringLiteral("  beta\n")));
    ASSERT_EQ(store.clips().size(), 4);
    EXPECT_EQ(store.clips().at(0).text, QStringLiteral("  beta\n"));
    EXPECT_EQ(store.clips().at(1).text, QStringLiteral("cafe\u0301"));
}

TEST(ClipStore, RefusesPrivateContentsFirstThenEmptyText) {
    struct Case {
        const char* name;
        PasteboardContents contents;
        ClipStore::ClipErrorKind kind;
    } cases[] = {
        {"only white space", text(QStringLiteral("   \n")), ClipStore::ClipErrorKind::noText},
        {"no text", PasteboardContents{{QStringLiteral("image/png")}, std::nullopt}, ClipStore::ClipErrorKind::noText},
        {"concealed with text",
         text(QStringLiteral("secret"), {QStringLiteral("text/plain"), QStringLiteral("org.nspasteboard.ConcealedType")}),
         ClipStore::ClipErrorKind::privateItem},
        {"marker without text", PasteboardContents{{QStringLiteral("org.nspasteboard.TransientType")}, std::nullopt},
         ClipStore::ClipErrorKind::privateItem},
        {"password manager hint",
         text(QStringLiteral("hunter2"), {QStringLiteral("text/plain"), QStringLiteral("x-kde-passwordManagerHint")}),
         ClipStore::ClipErrorKind::privateItem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipStore store;
        store.capture(text(QStringLiteral("kept")));
        EXPECT_EQ(captureError(store, c.contents), c.kind);
        ASSERT_EQ(store.clips().size(), 1);
        EXPECT_EQ(store.clips().at(0).text, QStringLiteral("kept"));
    }
    EXPECT_EQ(ClipStore::ClipError(ClipStore::ClipErrorKind::privateItem).message(),
              QStringLiteral("剪贴板标记为私密或临时内容，未收录。"));
}

TEST(ClipStore, ListEditsKeepOrderAndIgnoreUnknownIds) {
    ClipStore store;
    QSignalSpy changes(&store, &ClipStore::clipsChanged);
    for (const char* value : {"a", "b", "c"})
        store.capture(text(QString::fromLatin1(value)));
    store.togglePin(store.clips().at(2).id);
    const int before = changes.count();
    store.remove(QUuid::createUuid());
    store.togglePin(QUuid::createUuid());
    EXPECT_EQ(changes.count(), before);
    store.remove(store.clips().at(1).id);
    ASSERT_EQ(store.clips().size(), 2);
    EXPECT_EQ(store.clips().at(0).text, QStringLiteral("c"));
    EXPECT_EQ(store.clips().at(1).text, QStringLiteral("a"));
    store.clearAll();
    EXPECT_TRUE(store.clips().isEmpty());
}

} // namespace
} // namespace veldmark
