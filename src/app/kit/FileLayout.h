// The four layouts of the file list (list, gallery, timeline, space): their stored text, title and symbol, and
// the order in which each shows the files of a result.
// Thread rules: plain value; `ordered` may run on any thread.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QString>
#include <optional>

namespace veldmark {

class FileLayout {
public:
    enum Case { list, gallery, timeline, space };

    constexpr FileLayout(Case value = list) : m_case(value) {}

    // The layout whose raw value is exactly `text` (no trimming, no case folding), or nullopt.
    static std::optional<FileLayout> fromRawValue(const QString& text);
    // A stored text read back: the layout it names, else the list layout.
    static FileLayout fromStored(const QString& text);
    // The four layouts, in the order of the layout picker.
    static QList<FileLayout> allCases();

    Case value() const { return m_case; }
    // The stored text, which is also the title ("列表", "画廊", "时间轴", "空间").
    QString rawValue() const;
    QString title() const { return rawValue(); }
    QString symbol() const;

    // The same entries, each once, in the order this layout shows them: list and gallery keep the given order;
    // the timeline shows the newest day first (files without a date last), keeping the given order within a day,
    // with days taken in the local time zone at the time of the call; the space layout sorts by size, largest
    // first (files without a size last), keeping the given order among equals.
    QList<FileEntry> ordered(const QList<FileEntry>& entries) const;

    friend bool operator==(FileLayout, FileLayout) = default;

private:
    Case m_case;
};

inline size_t qHash(FileLayout layout, size_t seed = 0) {
    return ::qHash(int(layout.value()), seed);
}

} // namespace veldmark
