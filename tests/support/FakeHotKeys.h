// A global hot-key backend that holds keys in memory: tests say which combinations other programs hold,
// which calls fail, and press the held keys themselves.
#pragma once

#include "platform/GlobalHotKey.h"

#include <QList>
#include <functional>
#include <memory>
#include <optional>

namespace veldmark::test {

struct FakeHotKeyDesk {
    bool supported = true;
    QList<HotKeyCombination> takenElsewhere;
    int grabFailure = 0;   // a code the next grabs fail with; 0: none
    int ungrabFailure = 0; // likewise for letting go
    bool installed = false;
    std::optional<HotKeyCombination> held;
    quint32 heldID = 0;
    int grabs = 0;
    std::function<void(quint32, const QString&)> pressed;

    // The user presses the held combination; false when nothing is held.
    bool press() {
        if (!held || !pressed) {
            return false;
        }
        pressed(heldID, QString());
        return true;
    }
    // A press reported under another id, as of a key grabbed earlier.
    void pressWithID(quint32 id) {
        if (pressed) {
            pressed(id, QString());
        }
    }
};

class FakeHotKeys final : public HotKeyBackend {
public:
    explicit FakeHotKeys(std::shared_ptr<FakeHotKeyDesk> desk) : m_desk(std::move(desk)) {}

    void install(std::function<void(quint32, const QString&)> pressed) override {
        m_desk->installed = true;
        m_desk->pressed = std::move(pressed);
    }
    void remove() override {
        m_desk->installed = false;
        m_desk->pressed = nullptr;
    }
    void grab(const HotKeyCombination& keys, quint32 id, std::function<void(const HotKeyAnswer&)> answer) override {
        using Kind = HotKeyAnswer::Kind;
        if (!m_desk->supported) {
            answer({Kind::unsupported});
            return;
        }
        ++m_desk->grabs;
        if (m_desk->grabFailure != 0) {
            answer({Kind::failed, m_desk->grabFailure});
            return;
        }
        if (m_desk->takenElsewhere.contains(keys)) {
            answer({Kind::taken, kBadAccess});
            return;
        }
        m_desk->held = keys;
        m_desk->heldID = id;
        answer({Kind::held});
    }
    int ungrab() override {
        if (m_desk->ungrabFailure != 0) {
            return m_desk->ungrabFailure;
        }
        m_desk->held.reset();
        return 0;
    }

private:
    std::shared_ptr<FakeHotKeyDesk> m_desk;
};

inline std::unique_ptr<HotKeyBackend> fakeHotKeys(const std::shared_ptr<FakeHotKeyDesk>& desk) {
    return std::make_unique<FakeHotKeys>(desk);
}

} // namespace veldmark::test
