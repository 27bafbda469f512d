#include "app/kit/InventoryAppearance.h"

#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <array>
#include <cmath>

namespace veldmark {

namespace {

struct Pair {
    QColor light;
    QColor dark;
};

// The named colours, chosen once for each appearance.
const Pair kAccent{QColor::fromRgbF(0.0f, 0.43f, 0.35f), QColor::fromRgbF(0.31f, 0.89f, 0.72f)};
const Pair kGreen{QColor(52, 199, 89), QColor(48, 209, 88)};
const Pair kOrange{QColor(255, 149, 0), QColor(255, 159, 10)};
const Pair kRed{QColor(255, 59, 48), QColor(255, 69, 58)};
const Pair kBlue{QColor(0, 122, 255), QColor(10, 132, 255)};
const Pair kIndigo{QColor(88, 86, 214), QColor(94, 92, 230)};
const Pair kPurple{QColor(175, 82, 222), QColor(191, 90, 242)};
const Pair kTeal{QColor(48, 176, 199), QColor(64, 200, 224)};

QColor pick(const Pair& pair, bool dark) {
    return dark ? pair.dark : pair.light;
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

bool darkIn(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() <
           palette.color(QPalette::Active, QPalette::WindowText).lightnessF();
}

QColor resolve(KitColor::Role role, const QColor& fixed) {
    using Role = KitColor::Role;
    if (role == Role::fixed) {
        return fixed;
    }
    const QPalette palette = QGuiApplication::palette();
    const QColor primary = palette.color(QPalette::Active, QPalette::WindowText);
    const bool dark = darkIn(palette);
    switch (role) {
    case Role::fixed:
        break;
    case Role::accent:
        return pick(kAccent, dark);
    case Role::panel:
        return palette.color(QPalette::Active, QPalette::Window);
    case Role::canvas:
    case Role::elevated:
        return palette.color(QPalette::Active, QPalette::Base);
    case Role::subtleFill:
        return withAlpha(primary, 0.04);
    case Role::hoverFill:
        return withAlpha(primary, 0.07);
    case Role::activeFill:
        return withAlpha(pick(kAccent, dark), 0.12);
    case Role::hairline:
        return withAlpha(primary, 0.09);
    case Role::cardBorder:
        return withAlpha(primary, 0.08);
    case Role::cardShadow:
        return QColor::fromRgbF(0, 0, 0, 0.06f);
    case Role::controlEdge:
        return withAlpha(primary, 0.5);
    case Role::success:
        return pick(kGreen, dark);
    case Role::warning:
        return pick(kOrange, dark);
    case Role::danger:
        return pick(kRed, dark);
    case Role::info:
        return pick(kBlue, dark);
    case Role::indigo:
        return pick(kIndigo, dark);
    case Role::purple:
        return pick(kPurple, dark);
    case Role::teal:
        return pick(kTeal, dark);
    case Role::primary:
        return primary;
    case Role::secondary:
        // As light as the secondary text can be and still stand at 4.5:1 on the window, a hovered or selected
        // row and the grey fill of chips and count bubbles.
        return withAlpha(primary, 0.66);
    }
    return primary;
}

struct Kind {
    QString symbol;
    KitColor tint;
};

// One row per group; the first group holding the extension decides.
const std::array<std::pair<Kind, const char*>, 11>& kindTable() {
    using IA = KitColor::Role;
    static const std::array<std::pair<Kind, const char*>, 11> table{{
        {{QStringLiteral("doc.richtext"), IA::danger}, "pdf"},
        {{QStringLiteral("doc.text"), IA::info}, "doc docx pages rtf md txt rst adoc"},
        {{QStringLiteral("tablecells"), IA::success}, "xlsx xls csv numbers"},
        {{QStringLiteral("play.rectangle"), IA::warning}, "pptx ppt key"},
        {{QStringLiteral("photo"), IA::purple}, "png jpeg jpg heic tiff gif webp svg"},
        {{QStringLiteral("film"), IA::purple}, "mp4 mov mkv avi m4v"},
        {{QStringLiteral("waveform"), IA::teal}, "mp3 wav m4a flac aac"},
        {{QStringLiteral("archivebox"), IA::warning}, "zip gz tar 7z rar dmg pkg"},
        {{QStringLiteral("chevron.left.forwardslash.chevron.right"), IA::indigo},
         "swift js jsx ts tsx py rs go java kt c cpp h rb php sh zsh bash"},
        {{QStringLiteral("curlybraces"), IA::teal}, "json toml yaml yml xml plist"},
        {{QStringLiteral("cylinder"), IA::teal}, "sqlite db sql"},
    }};
    return table;
}

const Kind& kindOf(const QString& url) {
    static const Kind other{QStringLiteral("doc"), KitColor(KitColor::Role::accent)};
    // Built once; lookups afterwards only read it, so any thread may use it.
    static const QHash<QString, const Kind*> byExtension = [] {
        QHash<QString, const Kind*> map;
        for (const auto& [kind, extensions] : kindTable()) {
            for (const QString& extension : QString::fromLatin1(extensions).split(QLatin1Char(' '))) {
                if (!map.contains(extension)) {
                    map.insert(extension, &kind);
                }
            }
        }
        return map;
    }();
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = url.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash) {
        return other;
    }
    const Kind* kind = byExtension.value(QStringView(url).mid(dot + 1).toString().toLower(), nullptr);
    return kind ? *kind : other;
}

bool tinted(KitColor::Role role) {
    using Role = KitColor::Role;
    switch (role) {
    case Role::success:
    case Role::warning:
    case Role::danger:
    case Role::info:
    case Role::indigo:
    case Role::purple:
    case Role::teal:
    case Role::accent:
        return true;
    default:
        return false;
    }
}

// The lowest contrast `text` has on the backgrounds text in a tint is drawn on.
double worstContrast(const QColor& text, const QColor& tint) {
    double worst = 21;
    for (const KitColor::Role role : {KitColor::Role::panel, KitColor::Role::elevated}) {
        const QColor base = resolve(role, {});
        // Text in a tint also sits on the tint at 0.09 to 0.22 (pills, chips, count bubbles), on a count
        // bubble inside a selected chip (the tint twice) and on a selected row.
        const QColor pale = InventoryAppearance::composite(withAlpha(tint, 0.22), base);
        for (const QColor& background :
             {base, pale, InventoryAppearance::composite(withAlpha(tint, 0.22), pale),
              InventoryAppearance::composite(resolve(KitColor::Role::activeFill, {}), base)}) {
            worst = std::min(worst, InventoryAppearance::contrastRatio(text, background));
        }
    }
    return worst;
}

} // namespace

KitColor KitColor::opacity(qreal factor) const {
    KitColor result = *this;
    result.m_opacity *= factor;
    return result;
}

QColor KitColor::color() const {
    QColor color = resolve(m_role, m_fixed);
    if (m_opacity != 1.0) {
        color = withAlpha(color, m_opacity);
    }
    return color;
}

QColor KitColor::textColor() const {
    if (!tinted(m_role)) {
        return color();
    }
    const QColor tint = resolve(m_role, m_fixed);
    const bool dark = InventoryAppearance::isDark();
    QColor text = tint;
    // Small steps in lightness keep the hue; a few dozen at most reach black or white.
    for (int step = 0; step < 40 && worstContrast(text, tint) < 4.6; ++step) {
        float h, s, l, a;
        text.getHslF(&h, &s, &l, &a);
        l = dark ? std::min(1.0f, l + 0.025f) : std::max(0.0f, l - 0.025f);
        text = QColor::fromHslF(h, s, l, a);
    }
    if (m_opacity != 1.0) {
        text = withAlpha(text, m_opacity);
    }
    return text;
}

namespace InventoryAppearance {

bool isDark() {
    return darkIn(QGuiApplication::palette());
}

double relativeLuminance(const QColor& color) {
    const auto channel = [](float value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor composite(const QColor& color, const QColor& base) {
    const float alpha = color.alphaF();
    const auto mix = [alpha](float over, float under) { return over * alpha + under * (1 - alpha); };
    return QColor::fromRgbF(mix(color.redF(), base.redF()), mix(color.greenF(), base.greenF()),
                            mix(color.blueF(), base.blueF()));
}

QColor textOn(const QColor& fill) {
    const QColor light(Qt::white);
    const QColor dark(16, 28, 24);
    return contrastRatio(light, fill) >= contrastRatio(dark, fill) ? light : dark;
}

QColor tileFill(const QColor& tint, int lighter) {
    QColor fill = tint;
    for (int step = 0; step < 40 && contrastRatio(Qt::white, fill.lighter(lighter)) < 3.1; ++step) {
        float h, s, l, a;
        fill.getHslF(&h, &s, &l, &a);
        fill = QColor::fromHslF(h, s, std::max(0.0f, l - 0.02f), a);
    }
    return fill;
}

QColor symbolColor(const QColor& tint) {
    const bool dark = isDark();
    const QColor panel = resolve(KitColor::Role::panel, {});
    const QColor text = resolve(KitColor::Role::elevated, {});
    // Laid over the text background, so white at any opacity still counts as white in the light appearance.
    const QColor opaque = composite(tint, text);
    const double tintLuminance = relativeLuminance(opaque);
    if (dark ? tintLuminance <= std::min(relativeLuminance(panel), relativeLuminance(text))
             : tintLuminance >= std::max(relativeLuminance(panel), relativeLuminance(text))) {
        return tint;
    }
    const QColor selected = resolve(KitColor::Role::activeFill, {});
    const auto worst = [&](const QColor& shade) {
        double lowest = 21;
        for (const QColor& base : {panel, text}) {
            QColor pale = tint;
            pale.setAlphaF(0.22f);
            for (const QColor& background : {base, composite(pale, base), composite(selected, base)}) {
                lowest = std::min(lowest, contrastRatio(composite(shade, background), background));
            }
        }
        return lowest;
    };
    // Thin strokes drawn smooth show lighter than their colour: the colour keeps 4.5:1 so the strokes keep 3:1.
    QColor shade = tint;
    for (int step = 0; step < 60 && worst(shade) < 4.5; ++step) {
        float h, s, l, a;
        shade.getHslF(&h, &s, &l, &a);
        // A translucent black or white (the secondary foreground) can only stand out more by being more opaque.
        if (dark ? l >= 1.0f : l <= 0.0f) {
            a = std::min(1.0f, a + 0.05f);
        }
        l = dark ? std::min(1.0f, l + 0.025f) : std::max(0.0f, l - 0.025f);
        shade = QColor::fromHslF(h, s, l, a);
    }
    return shade;
}

KitColor fileTint(const QString& url) {
    return kindOf(url).tint;
}

QString fileSymbol(const QString& url) {
    return kindOf(url).symbol;
}

KitColor fileTint(const FileEntry& entry) {
    return fileTint(entry.url);
}

QString fileSymbol(const FileEntry& entry) {
    return fileSymbol(entry.url);
}

} // namespace InventoryAppearance

} // namespace veldmark
