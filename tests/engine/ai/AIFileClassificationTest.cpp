#include "engine/ai/AIFileClassification.h"

#include "support/TestSupport.h"
#include <gtest/gtest.h>

#include <functional>

using namespace veldmark;

TEST(AIFileClassificationTest, SameFile_ComparesIdentityFieldsOnly) {
    FileEntry base;
    base.url = u"/r/a/report.pdf"_qs;
    base.relativePath = u"a/report.pdf"_qs;
    base.size = 100;
    base.modifiedAt = Date{10};
    base.filesystemID = u"vol:42"_qs;
    base.changedAt = Date{11};
    base.allocatedSize = 4096;
    base.typeDescription = u"PDF 文稿"_qs;
    base.observedAvailability = FileAvailability::local;

    struct Case {
        const char* name;
        std::function<void(FileEntry&)> change;
        bool same;
    };
    const QList<Case> cases{
        {"identical", [](FileEntry&) {}, true},
        {"relative path", [](FileEntry& e) { e.relativePath = u"b/report.pdf"_qs; }, false},
        {"url", [](FileEntry& e) { e.url = u"/s/a/report.pdf"_qs; }, false},
        {"size", [](FileEntry& e) { e.size = 101; }, false},
        {"size missing", [](FileEntry& e) { e.size.reset(); }, false},
        {"modification time", [](FileEntry& e) { e.modifiedAt = Date{12}; }, false},
        {"filesystem id missing", [](FileEntry& e) { e.filesystemID.reset(); }, false},
        {"change time", [](FileEntry& e) { e.changedAt = Date{13}; }, false},
        {"allocated size, type and availability are not compared",
         [](FileEntry& e) {
             e.allocatedSize = 8192;
             e.typeDescription.reset();
             e.observedAvailability = FileAvailability::unavailable;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileEntry other = base;
        c.change(other);
        EXPECT_EQ(AIFileClassification::sameFile(base, other), c.same);
        EXPECT_EQ(AIFileClassification::sameFile(other, base), c.same);
    }
    FileEntry bare;
    bare.url = base.url;
    bare.relativePath = base.relativePath;
    EXPECT_TRUE(AIFileClassification::sameFile(bare, bare)) << "absent values equal absent values";
}
