// A clipboard of the test's own: what the sheet copied, what "another program" puts there, a change count that
// moves on every write as the system's does, and writes that can be refused.
#pragma once

#include "platform/Pasteboard.h"

#include <memory>

namespace veldmark::test {

class FakePasteboard final : public Pasteboard {
public:
    PasteboardContents read() const override { return m_contents; }
    bool replaceText(const QString& text) override {
        if (refuse) {
            return false;
        }
        set(PasteboardContents{{QStringLiteral("text/plain")}, text});
        return true;
    }
    quint64 changeCount() const override { return m_count; }

    // What a terminal or another program leaves there.
    void set(const PasteboardContents& contents) {
        m_contents = contents;
        ++m_count;
    }
    void setText(const QString& text) { set(PasteboardContents{{QStringLiteral("text/plain")}, text}); }
    void setImage() { set(PasteboardContents{{QStringLiteral("image/png")}, std::nullopt}); }
    const std::optional<QString>& text() const { return m_contents.text; }

    bool refuse = false;

private:
    PasteboardContents m_contents;
    quint64 m_count = 0;
};

// A factory that hands out `pasteboard` (owned by the test) through a forwarding instance.
inline std::function<std::unique_ptr<Pasteboard>()> sharing(FakePasteboard& pasteboard) {
    class Forward final : public Pasteboard {
    public:
        explicit Forward(FakePasteboard& to) : m_to(to) {}
        PasteboardContents read() const override { return m_to.read(); }
        bool replaceText(const QString& text) override { return m_to.replaceText(text); }
        quint64 changeCount() const override { return m_to.changeCount(); }

    private:
        FakePasteboard& m_to;
    };
    return [&pasteboard] { return std::make_unique<Forward>(pasteboard); };
}

} // namespace veldmark::test
