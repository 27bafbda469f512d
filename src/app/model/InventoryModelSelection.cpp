// The selection, the shelf, drags and drops, and adding files to a hand-made collection.
#include "app/model/InventoryModel.h"

#include "engine/core/Error.h"
#include "engine/core/Json.h"
#include "engine/core/TextRules.h"

#include <QUrl>
#include <algorithm>

namespace veldmark {

// Gives a URL only when exactly one file is selected. An empty selection and one of several files
// both give nullopt, so nullopt does not mean that nothing is selected.
std::optional<QString> InventoryModel::selection() const {
    if (m_selectedFileIDs.size() == 1) {
        return *m_selectedFileIDs.cbegin();
    }
    return std::nullopt;
}

// Replaces the whole selection, whatever it held before; nullopt empties it. The URL is not
// checked against the loaded files here.
void InventoryModel::setSelection(const std::optional<QString>& url) {
    Publish publish(this);
    m_selectedFileIDs.clear();
    if (url) {
        m_selectedFileIDs.insert(*url);
    }
    touch(SelectionGroup);
}

QList<FileEntry> InventoryModel::selectedFiles() const {
    QList<FileEntry> files;
    if (!m_browser || m_selectedFileIDs.isEmpty()) {
        return files;
    }
    // URLs that the browser does not find are skipped, so the list can be shorter than the
    // selection. A QSet has no fixed iteration order, which is why the result is sorted by
    // relative path below.
    for (const QString& url : m_selectedFileIDs) {
        if (const FileEntry* found = m_browser->find(url)) {
            files.append(*found);
        }
    }
    std::sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) {
        return TextRules::compareWithTieBreak(a.relativePath, b.relativePath) < 0;
    });
    return files;
}

// Counts only selected files that are among the visible matches; the selection may also hold files
// outside them.
int InventoryModel::visibleSelectionCount() const {
    int count = 0;
    for (const FileEntry& entry : visibleMatches()) {
        if (m_selectedFileIDs.contains(entry.url)) {
            ++count;
        }
    }
    return count;
}

namespace {

QSet<QString> pageUrls(const QList<FileEntry>& page) {
    QSet<QString> urls;
    urls.reserve(page.size());
    for (const FileEntry& entry : page) {
        urls.insert(entry.url);
    }
    return urls;
}

} // namespace

// Takes a snapshot of the page's URLs, source and page number, so that a later setValue() can tell
// whether the page it was made for is still showing. The result keeps a plain pointer to this
// model and must not outlive it.
InventoryModel::PageSelection InventoryModel::pageSelection() {
    PageSelection binding;
    binding.m_model = this;
    binding.m_page = pageUrls(visibleMatches());
    binding.m_sourceID = m_sourceID;
    binding.m_pageNumber = m_page;
    return binding;
}

QSet<QString> InventoryModel::PageSelection::value() const {
    return m_model->m_selectedFileIDs & m_page;
}

void InventoryModel::PageSelection::setValue(const QSet<QString>& urls) const {
    InventoryModel& model = *m_model;
    // An edit made against a page that has since changed is dropped silently. The URLs are
    // compared as well because the same source and page number can show other files after a new
    // result.
    if (model.m_searching || model.m_sourceID != m_sourceID || model.m_page != m_pageNumber ||
        pageUrls(model.visibleMatches()) != m_page) {
        return;
    }
    Publish publish(&model);
    // Only this page's part of the selection is replaced. With {a, b, x} selected, page {a, b, c}
    // and urls {b, c, y}, x is kept, a goes, c is added and y is ignored: {x, b, c}.
    model.m_selectedFileIDs = (model.m_selectedFileIDs - m_page) | (urls & m_page);
    model.touch(SelectionGroup);
}

// References pair the current source with a relative path, so the entries must come from that
// source. Without a source the set is empty.
QSet<LibraryReference> InventoryModel::fileReferences(const QList<FileEntry>& entries) const {
    QSet<LibraryReference> references;
    if (!m_sourceID) {
        return references;
    }
    for (const FileEntry& entry : entries) {
        references.insert(LibraryReference{*m_sourceID, entry.relativePath});
    }
    return references;
}

void InventoryModel::collect(const QList<FileEntry>& entries) {
    Publish publish(this);
    const QSet<LibraryReference> picked = fileReferences(entries);
    // Must be worked out before the union below, or it would always be empty. With 3 items in the
    // tray and 2 picked, one of them already there, the message reports 1 new and 4 in all.
    const QSet<LibraryReference> added = picked - m_tray;
    m_tray |= picked;
    m_trayHighlight = picked;
    // A fresh id each time makes the value differ even when the same files are collected twice in
    // a row.
    m_trayPulse = QUuid::createUuid();
    if (!added.isEmpty()) {
        m_libraryMessage = QStringLiteral("新增 %1 项 · 收纳区共 %2 项").arg(added.size()).arg(m_tray.size());
    } else {
        m_libraryMessage = QStringLiteral("已在收纳区 · %1 项").arg(picked.size());
    }
    touch(LibraryGroup);
}

void InventoryModel::clearLibraryMessage() {
    if (!m_libraryMessage) {
        return;
    }
    Publish publish(this);
    m_libraryMessage.reset();
    touch(LibraryGroup);
}

void InventoryModel::showLibraryMessage(const QString& message) {
    Publish publish(this);
    m_libraryMessage = message;
    touch(LibraryGroup);
}

// Adds references to an album without a rule; an unknown id or an album with a rule throws
// NoSuchFile before anything changes.
void InventoryModel::attach(const QSet<LibraryReference>& references, const QUuid& album) {
    const auto found = std::find_if(m_albums.cbegin(), m_albums.cend(), [&album](const LibraryAlbum& candidate) {
        return candidate.id == album && !candidate.rule;
    });
    if (found == m_albums.cend()) {
        throw FileError(FileError::NoSuchFile, QString());
    }
    const qsizetype index = found - m_albums.cbegin();
    // Index and old size are read first because saveAlbums() assigns m_albums, after which `found`
    // must not be used. An album of 5 members given 3 references, 2 of them already in it, grows
    // to 6 and the message says 1.
    const qsizetype before = found->members.size();
    QList<LibraryAlbum> copy = m_albums;
    copy[index].members |= references;
    Publish publish(this);
    saveAlbums(copy);
    m_libraryMessage = QStringLiteral("已加入「%1」· 新增 %2 项")
                           .arg(copy[index].name)
                           .arg(copy[index].members.size() - before);
    touch(LibraryGroup);
}

void InventoryModel::saveAlbums(const QList<LibraryAlbum>& albums) {
    if (!m_store) {
        throw FileError(FileError::WriteUnknown, QString());
    }
    // The store is written before m_albums, so an exception here leaves the list in memory as it
    // was, and attach() does not reach its success message.
    m_store->run([&](InventoryStore& store) { store.saveAlbums(albums); });
    Publish publish(this);
    m_albums = albums;
    touch(LibraryGroup);
}

// Dragging a selected file carries the whole selection; dragging an unselected one carries that
// file alone and leaves the selection untouched. The text has one file URL per line, the form
// droppedFiles() reads back.
QString InventoryModel::dragPayload(const FileEntry& entry) const {
    QStringList lines;
    if (m_selectedFileIDs.contains(entry.url)) {
        for (const FileEntry& file : selectedFiles()) {
            lines.append(Json::fileUrlText(file.url));
        }
    } else {
        lines.append(Json::fileUrlText(entry.url));
    }
    return lines.join(QLatin1Char('\n'));
}

namespace {

// Splits at every line feed that stands alone; a carriage return with its line feed does not split.
void splitDropped(const QString& text, QSet<QString>& pieces) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "a\r\nb\nc" gives the pieces "a\r\nb" and "c". Empty pieces are left out, and the set
        // merges repeated ones.
        if (text[i] == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r'))) {
            if (i > start) {
                pieces.insert(text.mid(start, i - start));
            }
            start = i + 1;
        }
    }
    if (text.size() > start) {
        pieces.insert(text.mid(start));
    }
}

} // namespace

// Accepts all dropped files or none: one piece that fails a check discards the rest, sets the
// library message and returns an empty list. The order of the result follows the set, not the
// drop.
QList<FileEntry> InventoryModel::droppedFiles(const QStringList& payloads) {
    QSet<QString> texts;
    for (const QString& payload : payloads) {
        splitDropped(payload, texts);
    }
    QList<FileEntry> found;
    bool complete = !texts.isEmpty() && !m_searching;
    for (const QString& text : std::as_const(texts)) {
        if (!complete) {
            break;
        }
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile() || !m_browser) {
            complete = false;
            break;
        }
        const FileEntry* position = m_browser->find(url.toLocalFile());
        if (!position) {
            complete = false;
            break;
        }
        const FileEntry& entry = *position;
        // The text must be spelled exactly as dragPayload() would write it; another spelling of
        // the same path is refused even though the file was found.
        if (Json::fileUrlText(entry.url) != text) {
            complete = false;
            break;
        }
        found.append(entry);
    }
    if (complete) {
        return found;
    }
    Publish publish(this);
    m_libraryMessage = QStringLiteral("只能加入当前扫描目录中已加载的文件");
    touch(LibraryGroup);
    return {};
}

} // namespace veldmark
