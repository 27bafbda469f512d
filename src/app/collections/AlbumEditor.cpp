#include "app/collections/AlbumEditor.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/model/InventoryModel.h"
#include "engine/core/Error.h"
#include "engine/core/TextRules.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace veldmark {

namespace {

using Filters = InventoryFileFilters;

template <typename Enum>
QComboBox* picker(const QList<Enum>& cases, const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (Enum value : cases)
        box->addItem(Filters::rawValue(value), int(value));
    return box;
}

const QList<Filters::Kind> kKinds{Filters::Kind::any,    Filters::Kind::image,     Filters::Kind::video,
                                  Filters::Kind::sheet,  Filters::Kind::slides,    Filters::Kind::installer,
                                  Filters::Kind::document, Filters::Kind::pdf};
const QList<Filters::Modified> kModified{Filters::Modified::any,       Filters::Modified::today,
                                         Filters::Modified::thisMonth, Filters::Modified::lastMonth,
                                         Filters::Modified::week,      Filters::Modified::month,
                                         Filters::Modified::older};
const QList<Filters::Size> kSizes{Filters::Size::any,    Filters::Size::empty, Filters::Size::small,
                                  Filters::Size::medium, Filters::Size::large, Filters::Size::huge};

void select(QComboBox* box, int value) {
    box->setCurrentIndex(qMax(0, box->findData(value)));
}

} // namespace

AlbumEditor::AlbumEditor(InventoryModel& model, LibraryAlbum album, std::function<void()> saved, QWidget* parent)
    : CollectionForm(album.rule ? QStringLiteral("智能合集") : QStringLiteral("跨目录合集"),
                     album.rule ? QStringLiteral("sparkles") : QStringLiteral("square.stack"), QStringLiteral("保存"),
                     kSaveName, parent),
      m_model(model),
      m_album(std::move(album)),
      m_saved(std::move(saved)) {
    setObjectName(QStringLiteral("albumEditor"));
    connect(action(), &QAbstractButton::clicked, this, &AlbumEditor::save);

    m_name = new QLineEdit(m_album.name, this);
    m_name->setObjectName(kNameField);
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_album.name = text;
        refresh();
    });
    form()->addRow(QStringLiteral("名称"), m_name);
    m_duplicate = line(InventoryAppearance::warning, this);
    m_duplicate->setObjectName(kDuplicateName);
    m_duplicate->setFullText(QStringLiteral("同名合集已存在"));
    form()->addRow(QString(), m_duplicate);

    if (!isSmart()) {
        auto* members = line(InventoryAppearance::primary, this);
        members->setObjectName(kMembersName);
        members->setFullText(QString::number(m_album.members.size()) + QStringLiteral(" 个文件"));
        form()->addRow(QStringLiteral("成员"), members);
    } else {
        m_scope = new QComboBox(this);
        m_scope->setObjectName(kScopeName);
        m_scope->addItem(QStringLiteral("所有已加载目录"), QString());
        for (const InventorySource& source : m_model.sources())
            m_scope->addItem(Formatting::tildePath(source.directory), source.id.toString());
        connect(m_scope, &QComboBox::currentIndexChanged, this, [this] {
            if (m_showing || !m_album.rule)
                return;
            const QString id = m_scope->currentData().toString();
            m_album.rule->source = id.isEmpty() ? std::nullopt : std::optional(QUuid(id));
            refresh();
        });
        form()->addRow(QStringLiteral("范围"), m_scope);

        auto* phraseRow = new QWidget(this);
        auto* phraseLayout = new QHBoxLayout(phraseRow);
        phraseLayout->setContentsMargins(0, 0, 0, 0);
        m_phraseField = new QLineEdit(phraseRow);
        m_phraseField->setObjectName(kPhraseName);
        m_phraseField->setAccessibleName(QStringLiteral("智能解析"));
        m_phraseField->setPlaceholderText(QStringLiteral("近一周的 Excel"));
        connect(m_phraseField, &QLineEdit::textEdited, this, [this](const QString& text) {
            m_phrase = text;
            refresh();
        });
        m_apply = new QPushButton(QStringLiteral("应用"), phraseRow);
        m_apply->setObjectName(kApplyName);
        m_apply->setAutoDefault(false);
        connect(m_apply, &QPushButton::clicked, this, &AlbumEditor::applyPhrase);
        phraseLayout->addWidget(m_phraseField, 1);
        phraseLayout->addWidget(m_apply);
        form()->addRow(QStringLiteral("智能解析"), phraseRow);

        m_query = new QLineEdit(this);
        m_query->setObjectName(kQueryName);
        connect(m_query, &QLineEdit::textEdited, this, [this](const QString& text) {
            m_album.rule->query = text;
            refresh();
        });
        form()->addRow(QStringLiteral("关键词"), m_query);

        m_kind = picker(kKinds, kKindName, this);
        m_modified = picker(kModified, kModifiedName, this);
        m_size = picker(kSizes, kSizeName, this);
        form()->addRow(QStringLiteral("格式"), m_kind);
        form()->addRow(QStringLiteral("修改时间"), m_modified);
        form()->addRow(QStringLiteral("大小"), m_size);
        connect(m_kind, &QComboBox::currentIndexChanged, this, [this] {
            if (!m_showing) {
                m_album.rule->filters.kind = Filters::Kind(m_kind->currentData().toInt());
                refresh();
            }
        });
        connect(m_modified, &QComboBox::currentIndexChanged, this, [this] {
            if (!m_showing) {
                m_album.rule->filters.modified = Filters::Modified(m_modified->currentData().toInt());
                refresh();
            }
        });
        connect(m_size, &QComboBox::currentIndexChanged, this, [this] {
            if (!m_showing) {
                m_album.rule->filters.size = Filters::Size(m_size->currentData().toInt());
                refresh();
            }
        });

        m_labelsRow = new QWidget(this);
        auto* labelsLayout = new QHBoxLayout(m_labelsRow);
        labelsLayout->setContentsMargins(0, 0, 0, 0);
        m_labels = line(InventoryAppearance::secondary, m_labelsRow);
        m_labels->setObjectName(kLabelsName);
        m_labels->setElideMode(Qt::ElideMiddle);
        auto* clear = new QPushButton(QStringLiteral("清除条件"), m_labelsRow);
        clear->setObjectName(kClearName);
        clear->setAutoDefault(false);
        connect(clear, &QPushButton::clicked, this, &AlbumEditor::clearConditions);
        labelsLayout->addWidget(m_labels, 1);
        labelsLayout->addWidget(clear);
        form()->addRow(QStringLiteral("生效条件"), m_labelsRow);
    }

    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(), {}, this);
    m_banner->setObjectName(kErrorName);
    foot()->addWidget(m_banner);

    setFixedWidth(kWidth);
    setMinimumHeight(isSmart() ? kSmartHeight : kHandMadeHeight);
    showRule();
    refresh();
}

bool AlbumEditor::exists() const {
    const QString name = TextRules::nfc(m_album.name.trimmed());
    for (const LibraryAlbum& other : m_model.albums()) {
        if (other.id != m_album.id && TextRules::nfc(other.name) == name)
            return true;
    }
    return false;
}

void AlbumEditor::showRule() {
    if (!m_album.rule)
        return;
    m_showing = true;
    const LibraryRule& rule = *m_album.rule;
    const int scope = rule.source ? m_scope->findData(rule.source->toString()) : 0;
    // A scope whose folder is gone stays in the rule; the picker shows it as all folders until changed.
    m_scope->setCurrentIndex(qMax(0, scope));
    m_query->setText(rule.query);
    select(m_kind, int(rule.filters.kind));
    select(m_modified, int(rule.filters.modified));
    select(m_size, int(rule.filters.size));
    m_showing = false;
}

void AlbumEditor::refresh() {
    const bool duplicate = exists();
    m_duplicate->setVisible(duplicate);
    action()->setEnabled(!m_album.name.trimmed().isEmpty() && !duplicate);
    if (m_album.rule) {
        m_apply->setEnabled(!m_phrase.isEmpty());
        const QStringList labels = m_album.rule->labels();
        m_labelsRow->setVisible(!labels.isEmpty());
        if (QWidget* caption = form()->labelForField(m_labelsRow))
            caption->setVisible(!labels.isEmpty());
        m_labels->setFullText(labels.join(QStringLiteral(" · ")));
    }
    m_banner->setVisible(m_error.has_value());
    if (m_error)
        m_banner->setMessage(*m_error);
}

void AlbumEditor::applyPhrase() {
    if (!m_album.rule || m_phrase.isEmpty())
        return;
    LibraryRule rule = LibraryRule::parse(m_phrase);
    rule.source = m_album.rule->source;
    m_album.rule = rule;
    showRule();
    refresh();
}

void AlbumEditor::clearConditions() {
    if (!m_album.rule)
        return;
    LibraryRule rule;
    rule.source = m_album.rule->source;
    m_album.rule = rule;
    m_phrase.clear();
    m_phraseField->clear();
    showRule();
    refresh();
}

void AlbumEditor::save() {
    m_album.name = m_album.name.trimmed();
    m_name->setText(m_album.name);
    if (m_album.name.isEmpty() || exists()) {
        refresh();
        return;
    }
    QList<LibraryAlbum> albums = m_model.albums();
    const auto found = std::find_if(albums.begin(), albums.end(),
                                    [this](const LibraryAlbum& album) { return album.id == m_album.id; });
    if (found != albums.end())
        *found = m_album;
    else
        albums.append(m_album);
    try {
        m_model.saveAlbums(albums);
    } catch (const std::exception& failure) {
        m_error = errorMessage(failure);
        refresh();
        return;
    }
    if (m_saved)
        m_saved();
    accept();
}

} // namespace veldmark
