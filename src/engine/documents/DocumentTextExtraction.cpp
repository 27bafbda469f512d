// Reading documents below a source root: the careful opener and the extraction of text sections.
#include "engine/documents/DocumentText.h"

#include "engine/documents/ExtractionChild.h"
#include "engine/documents/OfficeText.h"
#include "engine/documents/TextRecognition.h"

#include <QStringDecoder>

#include <poppler/qt6/poppler-qt6.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {

namespace {

// Turns a file below a root folder into searchable text sections, or into a refusal that carries a
// message for the user. `extract` sends PDFs and images to `ExtractionChild`, whose `textReply`
// calls back into `extractInProcess`; the other supported formats run `extractInProcess` directly.
// That function refuses excluded paths, opens the file folder by folder, reads it up to a cap and
// picks a decoder by extension. Content that cannot be used comes back as an unavailable result,
// while opening and reading errors are thrown, and an empty optional means the extension is not
// supported.
constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
constexpr qint64 kReadChunk = 65536;
constexpr int kMaxPdfPages = 500;
constexpr qint64 kMaxPdfText = 16 * 1024 * 1024;
constexpr int kImagePixels = 2400;
constexpr double kPageRenderPixels = 2000;
constexpr double kMaxPageScale = 3;

DocumentText refused(const char16_t* text) {
    return DocumentText::unavailable(QString::fromUtf16(text));
}

// "config.json" gives "config"; a name without an inner dot stays as it is.
QString deletingPathExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// Whole names are compared, without regard to case: "Config.JSON" becomes "config.json" and
// matches through "config", while "configs.txt" passes. A leading dot is enough to exclude a name.
bool isExcluded(const QString& component) {
    static const QSet<QString> names{
        QStringLiteral("credentials"), QStringLiteral("credential"),    QStringLiteral("secrets"),
        QStringLiteral("secret"),      QStringLiteral("id_rsa"),        QStringLiteral("id_ed25519"),
        QStringLiteral("config"),      QStringLiteral("configuration"),
    };
    const QString lower = component.toLower();
    return lower.startsWith(QLatin1Char('.')) || names.contains(lower) ||
           names.contains(deletingPathExtension(lower));
}

// Folder names count as much as the file name, so "config/notes.txt" is refused for its folder.
// The root itself is not tested.
bool isExcludedPath(const QString& relativePath) {
    const QStringList components = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(components.cbegin(), components.cend(), isExcluded);
}

QByteArray readAtMost(int fd, qint64 limit, const CancellationToken& token) {
    QByteArray data;
    // One allocation for the usual case; the size is only a hint, the reads decide.
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        data.reserve(static_cast<qsizetype>(std::min<qint64>(st.st_size + 1, limit)));
    }
    while (data.size() < limit) {
        token.throwIfCancelled();
        // With a limit of 16 MiB + 1 and full reads, this gives 256 chunks of 65536 bytes and then
        // a request for a single byte.
        const qint64 want = std::min(limit - data.size(), kReadChunk);
        const qsizetype held = data.size();
        data.resize(held + want);
        const ssize_t n = ::read(fd, data.data() + held, static_cast<size_t>(want));
        if (n < 0) {
            // Saved first because resizing the buffer may change errno. An interrupted read goes
            // round again and so passes the cancellation check once more.
            const int error = errno;
            data.resize(held);
            if (error == EINTR)
                continue;
            throwErrno(error);
        }
        // A read may return less than was asked for, so the unfilled tail is cut off each time. At
        // the end of the file n is 0 and the whole chunk just added goes away.
        data.resize(held + n);
        if (n == 0)
            break;
    }
    return data;
}

// Only white space and line breaks (what trimming both ends would remove entirely).
bool isBlank(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

DocumentText plainText(const QByteArray& bytes) {
    // UTF-16 is recognised only by its byte order mark; without one the bytes are read as UTF-8.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    QString text;
    bool failed = false;
    if (utf16) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                            : QStringDecoder::Utf16BE,
                               QStringDecoder::Flag::Stateless);
        text = decoder.decode(bytes);
        // The decoder passes unpaired surrogates through; such text is not well-formed UTF-16.
        failed = decoder.hasError() || bytes.size() % 2 != 0 || !text.isValidUtf16();
    } else {
        // The fast decoder marks bad bytes with U+FFFD; only text holding one needs the strict decoder to
        // tell a bad byte from a replacement character that was written on purpose.
        text = QString::fromUtf8(bytes);
        if (text.contains(QChar::ReplacementCharacter)) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text = decoder.decode(bytes);
            failed = decoder.hasError();
        }
    }
    // A zero byte is valid UTF-8, so binary data can decode without an error; the NUL test refuses
    // it.
    if (failed || text.contains(QChar(u'\0')))
        return refused(u"无法识别文本编码");
    if (isBlank(text))
        return refused(u"文档正文为空");
    return DocumentText::searchable({DocumentText::Section{text, std::nullopt, std::nullopt}});
}

// Blank sections are dropped one by one, and the document is refused only when none is left.
DocumentText officeText(const QByteArray& bytes, const QString& format, const CancellationToken& token) {
    QList<DocumentText::Section> kept;
    for (DocumentText::Section& section : OfficeText::extract(bytes, format, token))
        if (!isBlank(section.text))
            kept.append(std::move(section));
    if (kept.isEmpty())
        return refused(u"文档正文为空");
    return DocumentText::searchable(std::move(kept));
}

DocumentText imageText(const QByteArray& bytes, const CancellationToken& token) {
    const QImage image = TextRecognition::thumbnail(bytes, kImagePixels);
    if (image.isNull())
        return refused(u"无法读取图像");
    const QString text = TextRecognition::recognize(image, token);
    if (text.isEmpty())
        return refused(u"图像未识别到文字");
    return DocumentText::searchable({DocumentText::Section{text, std::nullopt, std::nullopt}});
}

QImage render(const Poppler::Page& page) {
    const QSizeF size = page.pageSizeF();
    // NaN passes a `<= 0` comparison, hence the separate finiteness test; a zero size would also
    // divide by zero below. `pdfText` takes the null image as a page without text.
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 0 ||
        size.height() <= 0)
        return {};
    // The longer side is brought to 2000 pixels, but a page is enlarged at most three times. A
    // page of 500 x 1000 points gets scale 2 and becomes 1000 x 2000 pixels; one of 300 x 400
    // would need 5, is held at 3 and becomes 900 x 1200.
    const double scale = std::min(kPageRenderPixels / std::max(size.width(), size.height()), kMaxPageScale);
    const int width = std::max(1, static_cast<int>(std::ceil(size.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::ceil(size.height() * scale)));
    // Page sizes are in points, 72 to the inch.
    return page.renderToImage(72 * scale, 72 * scale, 0, 0, width, height);
}

DocumentText pdfText(const QByteArray& bytes, const CancellationToken& token, const std::function<void()>& onStep) {
    static std::once_flag quiet;
    // Damaged files make poppler talk on standard error; the reason we store says enough.
    std::call_once(
        quiet, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });

    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document)
        return refused(u"无法解析 PDF");
    if (document->isLocked())
        return refused(u"PDF 已加密");
    const int pages = document->numPages();
    // A longer document is refused whole; its first 500 pages are not indexed on their own.
    if (pages > kMaxPdfPages)
        return refused(u"PDF 超过 500 页索引上限");
    // The paper colour and the hints matter only to pages that `render` draws for recognition.
    document->setPaperColor(Qt::white);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);

    QList<DocumentText::Section> sections;
    qint64 total = 0;
    for (int i = 0; i < pages; ++i) {
        token.throwIfCancelled();
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page)
            continue;
        // A null rectangle asks poppler for the whole page. Recognition, which is far slower, runs
        // only when this yields nothing, so pictures on a page that has a text layer are not
        // recognised.
        QString text = page->text(QRectF()).trimmed();
        if (text.isEmpty()) {
            const QImage image = render(*page);
            if (!image.isNull())
                text = TextRecognition::recognize(image, token);
        }
        if (text.isEmpty()) {
            // A page without text is reported too, since recognition may have just spent a long
            // time on it. In the child this callback drives the progress bytes that keep the
            // parent's silence limit from firing.
            if (onStep)
                onStep();
            continue;
        }
        // The cap counts UTF-8 bytes, not characters: a Chinese character usually adds 3. Passing
        // it discards the sections gathered so far.
        total += text.toUtf8().size();
        if (total > kMaxPdfText)
            return refused(u"PDF 正文超过 16 MiB 索引上限");
        // The number is the page's place in the file, counted from 1. If page 2 of 3 has no text,
        // the sections carry 1 and 3.
        sections.append(DocumentText::Section{text, qint64(i) + 1, std::nullopt});
        if (onStep)
            onStep();
    }
    if (sections.isEmpty())
        return refused(u"PDF 无可提取文字");
    return DocumentText::searchable(std::move(sections));
}

// Refuses ".", "..", "/" and NUL in a component before anything is opened.
void checkComponents(const QStringList& components) {
    // Each component must name exactly one step. A slash would let one open cross several folders,
    // where O_NOFOLLOW guards only the last, and a NUL would cut the name short at the system
    // call.
    for (const QString& component : components)
        if (component == u"." || component == u".." || component.contains(QLatin1Char('/')) ||
            component.contains(QChar(u'\0')))
            throw FileError(FileError::ReadInvalidFileName, QString());
}

} // namespace

FileSystem::UniqueFd DocumentText::openFile(const QString& root, const QStringList& components) {
    // A bad name is refused before anything is opened.
    if (components.isEmpty())
        throw FileError(FileError::ReadInvalidFileName, QString());
    checkComponents(components);
    const FileSystem::UniqueFd rootFd = FileSystem::openDirectoryAt(AT_FDCWD, root);
    const FileSystem::UniqueFd folder = openParentFolder(rootFd.get(), components);
    struct stat st;
    return openFileIn(folder.get(), components.last(), st);
}

FileSystem::UniqueFd DocumentText::openParentFolder(int rootFd, const QStringList& components) {
    if (components.isEmpty())
        throw FileError(FileError::ReadInvalidFileName, QString());
    // Checked here as well because this function can be called with a root descriptor directly,
    // without passing through `openFile`.
    checkComponents(components);
    // An empty component is left to the system, which refuses it with its own error.
    FileSystem::UniqueFd folder(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!folder.valid())
        throwErrno(errno);
    // Stops before the last component, which is the file name: for "a", "b", "c.txt" it opens "a",
    // then "b" inside it. With a single component the result is the duplicate of the root, so the
    // caller's own descriptor is never handed over.
    for (qsizetype i = 0; i + 1 < components.size(); ++i)
        folder = FileSystem::openDirectoryAt(folder.get(), components.at(i));
    return folder;
}

FileSystem::UniqueFd DocumentText::openFileIn(int folderFd, const QString& name, struct stat& st) {
    // O_NOFOLLOW makes the open fail when the name is a symbolic link. O_NONBLOCK keeps a named
    // pipe without a writer from blocking the open before its type can be checked.
    const int fd =
        ::openat(folderFd, FileSystem::encode(name).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throwErrno(errno);
    FileSystem::UniqueFd file(fd);
    // The type is read from the open descriptor, so it describes the very object that will be
    // read, even if the name is replaced meanwhile. `st` is filled for the caller.
    if (::fstat(file.get(), &st) != 0 || (st.st_mode & S_IFMT) != S_IFREG)
        throw FileError(FileError::ReadUnsupportedScheme, QString());
    return file;
}

std::optional<DocumentText> DocumentText::extract(const QString& root, const QString& relativePath,
                                                  const QString& extension, const CancellationToken& token) {
    if (!supportedExtensions().contains(extension))
        return std::nullopt;
    if (extension != u"pdf" && !images().contains(extension))
        return extractInProcess(root, relativePath, extension, token);
    // Tested before the child is asked, so an excluded path costs no exchange with it.
    if (isExcludedPath(relativePath))
        return refused(u"已排除配置或凭据文件");
    return ExtractionChild::extractText(root, relativePath, extension, token);
}

std::optional<DocumentText> DocumentText::extractInProcess(const QString& root, const QString& relativePath,
                                                           const QString& extension, const CancellationToken& token,
                                                           const std::function<void()>& onStep) {
    if (!supportedExtensions().contains(extension))
        return std::nullopt;
    if (isExcludedPath(relativePath))
        return refused(u"已排除配置或凭据文件");
    const QStringList components = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);

    QByteArray bytes;
    {
        // The scope closes the descriptor before decoding, which can take much longer than
        // reading.
        const FileSystem::UniqueFd file = openFile(root, components);
        // The extra byte tells a full file from an oversized one: 16777216 bytes are accepted,
        // 16777217 are refused, and nothing beyond that is read.
        bytes = readAtMost(file.get(), kMaxBytes + 1, token);
    }
    if (bytes.size() > kMaxBytes)
        return refused(u"文件超过 16 MiB 正文索引上限");

    if (extension == u"docx" || extension == u"xlsx" || extension == u"pptx")
        return officeText(bytes, extension, token);
    if (images().contains(extension))
        return imageText(bytes, token);
    if (extension == u"pdf")
        return pdfText(bytes, token, onStep);
    // Reached by every supported extension not picked out above.
    return plainText(bytes);
}

} // namespace veldmark
