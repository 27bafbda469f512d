#include "engine/ai/DeepSeekEvidence.h"
#include "support/TestSupport.h"

namespace veldmark {
namespace {

TEST(DeepSeekEvidence, SensitivePathsNeverLeaveTheMachine) {
    struct Case {
        const char* path;
        bool sensitive;
    } cases[] = {
        {"项目/.env", true},           {"notes/Secretary.docx", true}, {"Keys/server.key", true},
        {"Slides/Launch.KEY", true},   {"ssh/id_rsa.pub", true},       {"a/PASSWORD.txt", true},
        {"cert/server.PEM", true},     {"x/id_ed25519", true},         {"My Credentials/a.txt", true},
        {"notes/sekret.txt", false},   {"", false},                    {"//", false},
        {"报告/2024.pdf", false},      {"keys/keynote.txt", false},    {"env/readme.md", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DeepSeekEvidence::isSensitivePath(QString::fromUtf8(c.path)), c.sensitive);
    }
    FileEntry entry;
    entry.relativePath = QStringLiteral("docs/.hidden/a.txt");
    EXPECT_FALSE(DeepSeekEvidence::canShare(entry));
    entry.relativePath = QStringLiteral("docs/a.txt");
    EXPECT_TRUE(DeepSeekEvidence::canShare(entry));
}

} // namespace
} // namespace veldmark
