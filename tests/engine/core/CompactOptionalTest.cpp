#include "engine/core/CompactOptional.h"

#include <QString>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace veldmark;

namespace {

TEST(CompactOptionalTest, AbsentStaysApartFromEveryHeldValue) {
    // Texts: empty (from a null or an empty string) is a value; only nullopt is absent.
    for (const std::optional<QString>& given :
         std::vector<std::optional<QString>>{std::nullopt, QString(), QStringLiteral(""), QStringLiteral("报告")}) {
        const OptionalText text = given;
        EXPECT_EQ(text.has_value(), given.has_value());
        EXPECT_EQ(text.toOptional(), given);
        EXPECT_TRUE(text == given);
        const OptionalText copy = text;
        EXPECT_EQ(copy, text);
    }
    EXPECT_NE(OptionalText(QString()), OptionalText());
    EXPECT_EQ(OptionalText(QString()).value_or(QStringLiteral("x")), QString());

    // Integers and times: zero, negative and NaN are values.
    for (const qint64 value : {qint64(0), qint64(-1), std::numeric_limits<qint64>::max()}) {
        const OptionalInteger held = value;
        EXPECT_TRUE(held.has_value());
        EXPECT_EQ(held, value);
        EXPECT_NE(held, std::nullopt);
    }
    EXPECT_FALSE(OptionalInteger().has_value());
    EXPECT_EQ(OptionalInteger().value_or(7), 7);
    EXPECT_THROW((void)OptionalInteger().value(), std::bad_optional_access);
    const OptionalDate nan = Date{std::nan("")};
    EXPECT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(nan->seconds));
    EXPECT_FALSE(OptionalDate().has_value());
    EXPECT_EQ(OptionalDate(Date{0}), Date{0});

    // Order as std::optional: absent first.
    EXPECT_LT(OptionalInteger(), OptionalInteger(-5));
    EXPECT_LT(OptionalInteger(-5), OptionalInteger(3));
    EXPECT_LT(OptionalDate(), OptionalDate(Date{-1}));
}

TEST(CompactOptionalTest, SharedValueIsCopiedByCountAndComparedByValue) {
    const SharedOptional<QString> a = QStringLiteral("正文");
    SharedOptional<QString> b = a;
    EXPECT_EQ(&*a, &*b);
    EXPECT_EQ(b, SharedOptional<QString>(QStringLiteral("正文")));
    EXPECT_EQ(b, std::optional<QString>(QStringLiteral("正文")));
    b = QStringLiteral("别的");
    EXPECT_EQ(*a, QStringLiteral("正文"));
    EXPECT_NE(a, b);
    b.reset();
    EXPECT_EQ(b, std::nullopt);
    EXPECT_EQ(b, SharedOptional<QString>());
    EXPECT_NE(a, b);
    EXPECT_EQ(b.toOptional(), std::nullopt);
    SharedOptional<QString> moved = std::move(b);
    EXPECT_FALSE(moved.has_value());
}

} // namespace
