// Text sections of Office Open XML documents (docx, xlsx, pptx), read through the system's unzip program.
// Thread rules: stateless; each call owns its temporary folder and child processes, so calls may run at once.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Error.h"
#include "engine/documents/DocumentText.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace veldmark {

class OfficeText {
public:
    // A document this extraction refuses.
    class Failure : public Error {
    public:
        enum class Kind {
            invalid, // "Office 文件加密、损坏或结构不受支持"
            limit,   // "Office 文件超出正文索引处理范围"
        };
        explicit Failure(Kind kind);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    // The sections of the document in `bytes` (at most 16 MiB), `format` being "docx", "xlsx" or "pptx";
    // possibly empty, possibly with blank sections. Throws Failure, Cancelled, and SystemError from the
    // temporary folder, the archive copy or a child that cannot be started. The temporary folder is removed
    // on every way out. Blocks while the child processes run; any thread.
    static QList<DocumentText::Section> extract(const QByteArray& bytes, const QString& format,
                                                const CancellationToken& token = CancellationToken::none());

    OfficeText() = delete;
};

} // namespace veldmark
