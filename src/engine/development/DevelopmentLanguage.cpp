/*
 * Holds one table of language ecosystems and tells which file names belong to them. supported()
 * builds the table on its first call; the folder roots and the manifest index are derived from it,
 * also once, so later calls only read shared data. Names are compared in composed (NFC) form, and
 * ASCII names skip both that conversion and the character-boundary test. matches() takes any
 * pattern list, while matchesManifest() covers the manifests of all rows through a prepared index
 * and has to give the same answer.
 */
#include "engine/development/DevelopmentLanguage.h"

#include "engine/core/TextRules.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace veldmark {

namespace {

QStringList list(std::initializer_list<const char16_t*> items) {
    QStringList result;
    result.reserve(qsizetype(items.size()));
    for (const char16_t* item : items) {
        result.append(QString::fromUtf16(item));
    }
    return result;
}

// Columns are filled by position, so they must follow the order of the struct's fields, and an
// empty column needs its {} to keep the later ones in place. Rows may share entries: Go and PHP
// both name vendor, and gradle.lockfile serves both Java and Kotlin. Code that merges rows has to
// expect duplicates.
QList<DevelopmentLanguage> makeCatalogue() {
    return {
        {QStringLiteral("JavaScript / TypeScript"), list({u"node", u"deno", u"bun", u"tsc"}),
         list({u"package.json", u"deno.json", u"deno.jsonc", u"tsconfig.json"}),
         list({u"package-lock.json", u"npm-shrinkwrap.json", u"pnpm-lock.yaml", u"yarn.lock", u"bun.lock",
               u"bun.lockb", u"deno.lock"}),
         list({u"node_modules"})},
        {QStringLiteral("Python"), list({u"python3", u"python", u"pypy3"}),
         list({u"pyproject.toml", u"requirements.txt", u"setup.py", u"Pipfile", u"environment.yml"}),
         list({u"uv.lock", u"poetry.lock", u"Pipfile.lock"}), list({u".venv", u"venv"})},
        {QStringLiteral("Swift"), list({u"swift"}), list({u"Package.swift"}), list({u"Package.resolved"}),
         list({u".build"})},
        {QStringLiteral("C / C++"), list({u"clang", u"clang++", u"gcc", u"g++"}),
         list({u"CMakeLists.txt", u"meson.build", u"conanfile.txt", u"conanfile.py", u"vcpkg.json"}),
         list({u"conan.lock"}), list({u"vcpkg_installed"})},
        {QStringLiteral("Objective-C"), {}, list({u"Podfile"}), list({u"Podfile.lock"}), list({u"Pods"})},
        {QStringLiteral("Go"), list({u"go"}), list({u"go.mod"}), list({u"go.sum"}), list({u"vendor"})},
        {QStringLiteral("Rust"), list({u"rustc", u"cargo"}), list({u"Cargo.toml"}), list({u"Cargo.lock"}),
         list({u"target"})},
        {QStringLiteral("Java"), list({u"java", u"javac"}), list({u"pom.xml", u"build.gradle", u"settings.gradle"}),
         list({u"gradle.lockfile"}), {}},
        {QStringLiteral("Kotlin"), list({u"kotlin", u"kotlinc"}),
         list({u"build.gradle.kts", u"settings.gradle.kts"}), list({u"gradle.lockfile"}), {}},
        {QStringLiteral("Scala"), list({u"scala", u"scalac", u"sbt"}), list({u"build.sbt"}), {}, {}},
        {QStringLiteral(".NET"), list({u"dotnet"}),
         list({u"*.csproj", u"*.fsproj", u"*.vbproj", u"*.sln", u"*.slnx", u"global.json"}),
         list({u"packages.lock.json"}), list({u"obj"})},
        {QStringLiteral("Ruby"), list({u"ruby"}), list({u"Gemfile", u"*.gemspec"}), list({u"Gemfile.lock"}),
         list({u"vendor/bundle"})},
        {QStringLiteral("PHP"), list({u"php"}), list({u"composer.json"}), list({u"composer.lock"}),
         list({u"vendor"})},
        {QStringLiteral("Dart / Flutter"), list({u"dart", u"flutter"}), list({u"pubspec.yaml"}),
         list({u"pubspec.lock"}), list({u".dart_tool"})},
        {QStringLiteral("Elixir / Erlang"), list({u"elixir", u"erl"}), list({u"mix.exs", u"rebar.config"}),
         list({u"mix.lock", u"rebar.lock"}), list({u"deps", u"_build"})},
        {QStringLiteral("R"), list({u"R", u"Rscript"}), list({u"DESCRIPTION", u"*.Rproj"}), list({u"renv.lock"}),
         list({u"renv/library"})},
        {QStringLiteral("Julia"), list({u"julia"}), list({u"JuliaProject.toml"}),
         list({u"JuliaManifest.toml", u"Manifest.toml"}), {}},
        {QStringLiteral("Lua"), list({u"lua", u"luajit"}), list({u"*.rockspec", u".luarc.json"}),
         list({u"luarocks.lock"}), {}},
        {QStringLiteral("Perl"), list({u"perl"}), list({u"cpanfile", u"Makefile.PL", u"Build.PL"}),
         list({u"cpanfile.snapshot"}), list({u"local"})},
        {QStringLiteral("Haskell"), list({u"ghc"}), list({u"*.cabal", u"cabal.project", u"stack.yaml"}),
         list({u"cabal.project.freeze", u"stack.yaml.lock"}), list({u"dist-newstyle", u".stack-work"})},
        {QStringLiteral("OCaml"), list({u"ocaml"}), list({u"dune-project", u"*.opam"}), list({u"*.opam.locked"}),
         list({u"_build"})},
        {QStringLiteral("Zig"), list({u"zig"}), list({u"build.zig", u"build.zig.zon"}), {}, list({u".zig-cache"})},
    };
}

// Tests UTF-16 units, so a character outside the basic plane fails at its first surrogate. Empty
// text passes.
bool isAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

// The pattern test over one name already in the form it is compared in. `boundaries` are the name's
// grapheme boundaries, or null for an ASCII name where every position is one.
bool matchesNormalized(const QString& name, const QStringList& patterns, const QList<qsizetype>* boundaries) {
    for (const QString& given : patterns) {
        // The name is already composed, so the pattern must be too, or canonically equal text
        // would compare as different.
        const QString pattern = isAscii(given) ? given : TextRules::nfc(given);
        if (pattern.startsWith(QLatin1Char('*'))) {
            const QStringView suffix = QStringView(pattern).mid(1);
            // For "App.csproj" and "*.csproj" the suffix has 7 units and starts at 10 - 7 = 3,
            // which must be a boundary when boundaries are given. A name that is only ".csproj"
            // matches as well, starting at 0.
            if (name.endsWith(suffix) &&
                (boundaries == nullptr || boundaries->contains(name.size() - suffix.size()))) {
                return true;
            }
        } else if (name == pattern) {
            return true;
        }
    }
    return false;
}

} // namespace

const QList<DevelopmentLanguage>& DevelopmentLanguage::supported() {
    // A function-local static is initialised once even when threads race, and lasts until the
    // program ends, so callers may keep the reference.
    static const QList<DevelopmentLanguage> catalogue = makeCatalogue();
    return catalogue;
}

bool DevelopmentLanguage::matches(const QString& fileName, const QStringList& patterns) {
    if (isAscii(fileName)) {
        return matchesNormalized(fileName, patterns, nullptr);
    }
    // Composed forms decide; a suffix must start on a character boundary, since a combining mark belongs
    // to the letter before it.
    const QString composed = TextRules::nfc(fileName);
    // Taken from the composed text, because positions in fileName can differ once letters and
    // marks are joined.
    const QList<qsizetype> boundaries = TextRules::graphemeBoundaries(composed);
    return matchesNormalized(composed, patterns, &boundaries);
}

const QSet<QString>& DevelopmentLanguage::dependencyFolderRoots() {
    static const QSet<QString> roots = [] {
        QSet<QString> result;
        for (const DevelopmentLanguage& language : supported()) {
            for (const QString& folder : language.dependencyFolders) {
                // Skipping empty parts means a leading slash would not add an empty root. The
                // vendor folders of Go, Ruby and PHP end up as one entry.
                const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                if (!parts.isEmpty()) {
                    result.insert(parts.first());
                }
            }
        }
        return result;
    }();
    return roots;
}

bool DevelopmentLanguage::matchesManifest(const QString& fileName) {
    // Every row's manifests at once: the browser asks this for each file of a snapshot.
    struct Manifests {
        QSet<QString> exact;
        // Indexed by length in UTF-16 units: "go.mod" sets entry 6, and the longest name,
        // "settings.gradle.kts", makes the vector 20 entries long.
        std::vector<bool> exactLength; // whether some exact name has this length
        // Every suffix, for the non-ASCII path, where each hit needs its own boundary test.
        QStringList suffixes;
        // The suffixes that are one extension (".csproj"): a name ends with one when its last extension is it,
        // so one look-up stands for all of them.
        QSet<QString> extensions;
        QStringList otherSuffixes;
    };
    // Patterns are stored as written, without nfc(), which is enough while the catalogue's
    // manifests are ASCII. A non-ASCII one would have to be composed here, as matchesNormalized()
    // does.
    static const Manifests manifests = [] {
        Manifests result;
        for (const DevelopmentLanguage& language : supported()) {
            for (const QString& pattern : language.manifests) {
                if (pattern.startsWith(QLatin1Char('*'))) {
                    const QString suffix = pattern.mid(1);
                    result.suffixes.append(suffix);
                    // Only a suffix whose last dot is its first character can be found through a
                    // name's last extension. ".csproj" qualifies; one like ".opam.locked" has its
                    // last dot at 5 and would need endsWith().
                    if (suffix.lastIndexOf(QLatin1Char('.')) == 0) {
                        result.extensions.insert(suffix);
                    } else {
                        result.otherSuffixes.append(suffix);
                    }
                } else {
                    result.exact.insert(pattern);
                    // The maximum keeps a shorter name from cutting off entries set by a longer
                    // one, and the + 1 makes the name's own length a valid index.
                    result.exactLength.resize(std::max(result.exactLength.size(), size_t(pattern.size()) + 1));
                    result.exactLength[size_t(pattern.size())] = true;
                }
            }
        }
        return result;
    }();
    if (isAscii(fileName)) {
        // Most names are of no manifest's length, and end in no manifest's extension.
        const auto length = size_t(fileName.size());
        // The size test guards the index, so it must come first. The name is hashed only when some
        // exact name has this length.
        if (length < manifests.exactLength.size() && manifests.exactLength[length] &&
            manifests.exact.contains(fileName)) {
            return true;
        }
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        // fromRawData() borrows the characters instead of copying them, so the key is valid only
        // while fileName is; it serves this look-up and is not stored. "App.csproj" is looked up
        // as ".csproj", from its last dot at 3.
        if (dot >= 0 && manifests.extensions.contains(
                            QString::fromRawData(fileName.constData() + dot, fileName.size() - dot))) {
            return true;
        }
        return std::any_of(manifests.otherSuffixes.cbegin(), manifests.otherSuffixes.cend(),
                           [&](const QString& suffix) { return fileName.endsWith(suffix); });
    }
    const QString composed = TextRules::nfc(fileName);
    if (manifests.exact.contains(composed)) {
        return true;
    }
    // Boundaries only for a name that ends like a manifest: most names end like none.
    std::optional<QList<qsizetype>> boundaries;
    return std::any_of(manifests.suffixes.cbegin(), manifests.suffixes.cend(), [&](const QString& suffix) {
        if (!composed.endsWith(suffix)) {
            return false;
        }
        // Computed at the first hit and kept, since a hit that starts inside a character does not
        // end the search.
        if (!boundaries) {
            boundaries = TextRules::graphemeBoundaries(composed);
        }
        return boundaries->contains(composed.size() - suffix.size());
    });
}

} // namespace veldmark
