#include "app/shellenv/ShellRules.h"
#include "support/TestSupport.h"

namespace veldmark::test {
namespace {

TEST(ShellRules, ProbeKindsHaveTheirLabelsAndUnknownKindsStayAsTheyAre) {
    struct Case {
        const char* kind;
        const char* label;
    };
    const Case cases[] = {
        {"command", "可执行文件"}, {"hashed", "可执行文件"},     {"alias", "别名"},
        {"suffix alias", "别名"},  {"function", "Shell 函数"},   {"builtin", "Shell 内建命令"},
        {"reserved", "Shell 关键字"}, {"keyword", "Shell 关键字"}, {"none", "未找到命令"},
        {"file", "file"},          {"Command", "Command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(ShellRules::observationKind(QString::fromUtf8(c.kind)), QString::fromUtf8(c.label));
    }
}

TEST(ShellRules, StoredMemoryThatDoesNotDecodeReadsAsEmpty) {
    struct Case {
        const char* name;
        QByteArray fingerprints;
        QByteArray changes;
    };
    const QList<Case> cases{
        {"empty", "", ""},
        {"not JSON", "{garbage", "[garbage"},
        {"the other shape", "[]", "{}"},
        {"a wrong member", R"({"/a":"SHA256 digest: 00","/b":3})",
         R"([{"id":"00000000-0000-0000-0000-000000000001","path":"/a","observedAt":"soon"}])"},
        {"a missing key", R"({"/a":null})", R"([{"id":"00000000-0000-0000-0000-000000000001","path":"/a"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ShellRules::decodeFingerprints(c.fingerprints).isEmpty());
        EXPECT_TRUE(ShellRules::decodeChanges(c.changes).isEmpty());
    }
    const QList<ConfigChange> changes{{QUuid::createUuid(), QStringLiteral("/home/u/.zshrc"), Date{799.5}}};
    EXPECT_EQ(ShellRules::decodeChanges(ShellRules::encodeChanges(changes)), changes);
    EXPECT_TRUE(ShellRules::encodeChanges(changes).contains("\"observedAt\":799.5"));
}

} // namespace
} // namespace veldmark::test
