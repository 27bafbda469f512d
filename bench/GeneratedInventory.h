// A generated snapshot for the search benchmarks: Chinese and ASCII paths in 13 top folders of 97 sub-folders
// each (no file directly in the root), one entry in five with document text of a few hundred characters.
// The same seed gives the same snapshot on every run.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace bench {

// Chosen so that "季度报告" is in about a third of the bodies, "合同" in a sixth, "璇" in a few hundred.
inline const QStringList& chineseWords() {
    static const QStringList words{
        QStringLiteral("季度报告"), QStringLiteral("合同"), QStringLiteral("会议纪要"), QStringLiteral("预算"),
        QStringLiteral("发票"), QStringLiteral("项目"), QStringLiteral("方案"), QStringLiteral("总结"),
        QStringLiteral("设计"), QStringLiteral("照片"), QStringLiteral("报表"), QStringLiteral("客户"),
        QStringLiteral("财务"), QStringLiteral("培训"), QStringLiteral("计划"), QStringLiteral("说明书"),
        QStringLiteral("采购"), QStringLiteral("审批"), QStringLiteral("通知"), QStringLiteral("简历"),
        QStringLiteral("市场"), QStringLiteral("分析"), QStringLiteral("年度"), QStringLiteral("目标"),
        QStringLiteral("资料"), QStringLiteral("图纸"), QStringLiteral("备份"), QStringLiteral("草稿"),
        QStringLiteral("数据"), QStringLiteral("记录"), QStringLiteral("申请"), QStringLiteral("汇总"),
    };
    return words;
}

inline const QStringList& asciiWords() {
    static const QStringList words{
        QStringLiteral("report"), QStringLiteral("draft"), QStringLiteral("final"), QStringLiteral("notes"),
        QStringLiteral("invoice"), QStringLiteral("photo"), QStringLiteral("scan"), QStringLiteral("backup"),
        QStringLiteral("v2"), QStringLiteral("q3"), QStringLiteral("q4"), QStringLiteral("2023"),
        QStringLiteral("2024"), QStringLiteral("plan"), QStringLiteral("slides"), QStringLiteral("memo"),
    };
    return words;
}

class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint32_t next() {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t(m_state >> 33);
    }
    int below(int n) { return int(next() % std::uint32_t(n)); }

private:
    std::uint64_t m_state;
};

inline veldmark::FileInventory generatedInventory(int count, const QString& root = QStringLiteral("/home/me/资料库")) {
    using namespace veldmark;
    static const QStringList tops{
        QStringLiteral("工作文档"), QStringLiteral("Documents"), QStringLiteral("财务"),    QStringLiteral("Photos"),
        QStringLiteral("项目资料"), QStringLiteral("src"),       QStringLiteral("会议"),    QStringLiteral("Downloads"),
        QStringLiteral("合同管理"), QStringLiteral("报告"),      QStringLiteral("Archive"), QStringLiteral("个人"),
        QStringLiteral("共享"),
    };
    static const QStringList extensions{QStringLiteral("pdf"),  QStringLiteral("docx"), QStringLiteral("txt"),
                                        QStringLiteral("jpg"),  QStringLiteral("xlsx"), QStringLiteral("png"),
                                        QStringLiteral("md"),   QStringLiteral("pptx"), QStringLiteral("zip"),
                                        QStringLiteral("mov")};
    const QStringList& chinese = chineseWords();
    const QStringList& ascii = asciiWords();
    Random random(20261226);
    // Word of a name or a sentence: "季度报告" one time in five, the rest evenly.
    const auto word = [&] { return random.below(5) == 0 ? chinese.first() : chinese.at(1 + random.below(int(chinese.size()) - 1)); };
    QList<FileEntry> entries;
    entries.reserve(count);
    QMap<QString, QStringList> levels;
    for (int i = 0; i < count; ++i) {
        const QString top = tops.at(i % tops.size());
        const int sub = (i / int(tops.size())) % 97;
        const QString folder = top + (sub % 3 == 0 ? QStringLiteral("/第%1批").arg(sub) : QStringLiteral("/sub%1").arg(sub));
        QString name = word() + QLatin1Char('_') + ascii.at(random.below(int(ascii.size()))) + QLatin1Char('_') +
                       QString::number(i);
        if (i % 2719 == 0) {
            name += QStringLiteral("璇");
        }
        FileEntry entry;
        entry.relativePath = folder + QLatin1Char('/') + name + QLatin1Char('.') + extensions.at(i % extensions.size());
        entry.url = root + QLatin1Char('/') + entry.relativePath;
        entry.size = qint64(random.next() % 50000000);
        entry.modifiedAt = Date{700000000.0 + double(random.next() % 100000000)};
        entry.observedAvailability = FileAvailability::local;
        if (i % 5 == 0) {
            QString text;
            const int words = 10 + random.below(20);
            for (int w = 0; w < words; ++w) {
                text += word();
                text += random.below(4) == 0 ? QStringLiteral("，") : QString();
                if (random.below(6) == 0) {
                    text += QLatin1Char(' ') + ascii.at(random.below(int(ascii.size()))) + QLatin1Char(' ');
                }
            }
            text += QStringLiteral("。");
            entry.document = DocumentText::searchable({DocumentText::Section{text, 1, std::nullopt}});
        }
        entries.append(entry);
        levels[folder];
    }
    QStringList topLevels;
    for (const QString& top : tops) {
        topLevels.append(top);
        QStringList subs;
        for (auto it = levels.cbegin(); it != levels.cend(); ++it) {
            if (it.key().startsWith(top + QLatin1Char('/'))) {
                subs.append(it.key());
            }
        }
        levels.insert(top, subs);
    }
    levels.insert(QString(), topLevels);
    return FileInventory(std::move(entries), {}, levels);
}

// The folder under build/ where generated data is kept between runs.
inline QString dataFolder(const QString& name) {
    const QString folder = QStringLiteral(BENCH_DATA_DIR) + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    return folder;
}

} // namespace bench
