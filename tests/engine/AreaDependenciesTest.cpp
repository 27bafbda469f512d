// The engine's areas include each other without cycles, and the engine reaches neither the platform
// layers, the application nor a widget header.
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The trailing slash matters: cutting this prefix off a path must leave "core/x.h", not
// "/core/x.h", or the first section would be empty.
const QString kEngine = QStringLiteral(VELDMARK_SOURCE_DIR "/engine/");

struct Includes {
    QHash<QString, QSet<QString>> areas; // area -> areas it includes
    QStringList forbidden;               // "file: include" lines reaching outside the engine
};

Includes readIncludes() {
    // Multiline mode lets ^ match at each line start. An indented include, or one spelled "#
    // include", is not matched.
    static const QRegularExpression include(QStringLiteral("^#include [\"<]([^\">]+)[\">]"),
                                            QRegularExpression::MultilineOption);
    Includes result;
    QDirIterator files(kEngine, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = path.mid(kEngine.size());
        // A file lying directly in the root has no slash in its relative path, so its own name
        // becomes the area.
        const QString area = relative.section(QLatin1Char('/'), 0, 0);
        QFile file(path);
        // A fatal ASSERT needs a function returning void, so a failed open is recorded here and
        // the scan goes on.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        auto it = include.globalMatch(text);
        // operator[] inserts an empty set, so an area that includes no other still becomes a key
        // of the graph.
        result.areas[area];
        while (it.hasNext()) {
            const QString target = it.next().captured(1);
            if (target.startsWith(QLatin1String("engine/"))) {
                const QString other = target.section(QLatin1Char('/'), 1, 1);
                // Includes within one area are dropped, since an edge from an area to itself would
                // count as a cycle.
                if (other != area)
                    result.areas[area].insert(other);
            } else if (target.startsWith(QLatin1String("app/")) || target.startsWith(QLatin1String("platform/")) ||
                       target.startsWith(QLatin1String("QtWidgets")) || target.startsWith(QLatin1String("QWidget")) ||
                       target.startsWith(QLatin1String("QApplication"))) {
                result.forbidden << relative + QStringLiteral(": ") + target;
            } else if (!target.contains(QLatin1Char('/')) && target.endsWith(QLatin1String(".h")) &&
                       target.front().isUpper() && !target.startsWith(QLatin1Char('Q'))) {
                // A bare capitalised name such as "Widget.h" carries no area and so could not
                // become an edge; names starting with Q are let through as Qt headers.
                result.forbidden << relative + QStringLiteral(": ") + target + QStringLiteral(" (write it from src/)");
            }
        }
    }
    return result;
}

// The first cycle found, as "a -> b -> a", or empty.
QString findCycle(const QHash<QString, QSet<QString>>& graph) {
    QHash<QString, int> state; // 0 unseen, 1 on the path, 2 done
    QStringList path;
    // Depth-first search; a std::function is used because the lambda must call itself by name.
    std::function<QString(const QString&)> visit = [&](const QString& node) -> QString {
        state[node] = 1;
        path << node;
        QStringList next(graph.value(node).begin(), graph.value(node).end());
        next.sort();
        for (const QString& other : next) {
            // Reaching a node still on the path closes a cycle. With path d, a, b and an edge from
            // b to a, the lead-in d is cut and the result is "a -> b -> a".
            if (state.value(other) == 1)
                return (path.mid(path.indexOf(other)) << other).join(QStringLiteral(" -> "));
            // Nodes in state 2 are skipped: they were fully explored without finding a cycle.
            if (state.value(other) == 0) {
                const QString cycle = visit(other);
                if (!cycle.isEmpty())
                    return cycle;
            }
        }
        // Only a node without a cycle below it is popped; once a cycle is found, the search ends
        // and the path no longer matters.
        path.removeLast();
        state[node] = 2;
        return {};
    };
    QStringList nodes = graph.keys();
    // QHash keys come in no fixed order; sorting fixes which node the search starts from.
    nodes.sort();
    for (const QString& node : nodes) {
        if (state.value(node) == 0) {
            const QString cycle = visit(node);
            if (!cycle.isEmpty())
                return cycle;
        }
    }
    return {};
}

TEST(AreaDependencies, EngineAreasIncludeEachOtherWithoutCycles) {
    const Includes includes = readIncludes();
    // Guards against a scan that found nothing, where an empty graph would pass the checks below.
    ASSERT_TRUE(includes.areas.contains(QStringLiteral("core")));
    // Stricter than the cycle check: one include leaving core fails, even if nothing leads back.
    EXPECT_TRUE(includes.areas.value(QStringLiteral("core")).isEmpty())
        << "core includes other areas: "
        << QStringList(includes.areas.value(QStringLiteral("core")).begin(),
                       includes.areas.value(QStringLiteral("core")).end())
               .join(QStringLiteral(", "))
               .toStdString();
    // Comparing with an empty string, rather than testing for emptiness, makes a failure print the
    // cycle itself.
    EXPECT_EQ(findCycle(includes.areas).toStdString(), "");
}

TEST(AreaDependencies, EngineReachesNoPlatformApplicationOrWidgetHeader) {
    EXPECT_EQ(readIncludes().forbidden.join(QStringLiteral("\n")).toStdString(), "");
}

TEST(AreaDependencies, CycleFinderNamesACycle) {
    QHash<QString, QSet<QString>> graph;
    graph[QStringLiteral("a")] = {QStringLiteral("b")};
    graph[QStringLiteral("b")] = {QStringLiteral("c")};
    graph[QStringLiteral("c")] = {QStringLiteral("a")};
    EXPECT_EQ(findCycle(graph).toStdString(), "a -> b -> c -> a");
    // Emptying the set of c removes the closing edge and leaves the chain a -> b -> c.
    graph[QStringLiteral("c")] = {};
    EXPECT_EQ(findCycle(graph).toStdString(), "");
}

} // namespace
