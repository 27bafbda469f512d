// Optional values held in the room of the value itself, for records kept by the million: a value the type
// never holds marks "absent", so an optional field costs its value's size and not twice it. Read like
// std::optional (has_value, value, *, ->, value_or, comparison with std::nullopt) and convert to it.
// Thread rules: plain values.
#pragma once

#include "engine/core/Date.h"

#include <QAtomicInt>
#include <QString>

#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace veldmark {

template <typename T, typename Rule>
class CompactOptional {
public:
    using value_type = T;

    CompactOptional() noexcept : m_value(Rule::absent()) {}
    CompactOptional(std::nullopt_t) noexcept : CompactOptional() {}
    CompactOptional(const T& value) : m_value(Rule::present(value)) {}
    CompactOptional(T&& value) : m_value(Rule::present(std::move(value))) {}
    CompactOptional(const std::optional<T>& value) : m_value(value ? Rule::present(*value) : Rule::absent()) {}
    CompactOptional(std::optional<T>&& value)
        : m_value(value ? Rule::present(std::move(*value)) : Rule::absent()) {}
    template <typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, T> &&
                 !std::is_same_v<std::remove_cvref_t<U>, CompactOptional> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> && std::is_constructible_v<T, U>)
    CompactOptional(U&& value) : CompactOptional(T(std::forward<U>(value))) {}

    bool has_value() const noexcept { return Rule::holds(m_value); }
    explicit operator bool() const noexcept { return has_value(); }
    const T& value() const {
        if (!has_value())
            throw std::bad_optional_access();
        return m_value;
    }
    const T& operator*() const noexcept { return m_value; }
    const T* operator->() const noexcept { return &m_value; }
    template <typename U>
    T value_or(U&& fallback) const {
        return has_value() ? m_value : T(std::forward<U>(fallback));
    }
    void reset() noexcept { m_value = Rule::absent(); }
    std::optional<T> toOptional() const { return has_value() ? std::optional<T>(m_value) : std::nullopt; }
    operator std::optional<T>() const { return toOptional(); }

    friend bool operator==(const CompactOptional& a, const CompactOptional& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_value == b.m_value);
    }
    friend bool operator==(const CompactOptional& a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const CompactOptional& a, const std::optional<T>& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_value == *b);
    }
    template <typename U>
        requires(!std::is_same_v<U, CompactOptional> && !std::is_same_v<U, std::nullopt_t> &&
                 !std::is_same_v<U, std::optional<T>> && std::equality_comparable_with<T, U>)
    friend bool operator==(const CompactOptional& a, const U& b) {
        return a.has_value() && a.m_value == b;
    }
    // Absent orders before every value, as for std::optional.
    friend auto operator<=>(const CompactOptional& a, const CompactOptional& b)
        requires std::three_way_comparable<T>
    {
        if (a.has_value() && b.has_value())
            return std::compare_three_way_result_t<T>(a.m_value <=> b.m_value);
        return std::compare_three_way_result_t<T>(a.has_value() <=> b.has_value());
    }

private:
    T m_value;
};

// A size or count; never INT64_MIN.
struct OptionalIntegerRule {
    static constexpr qint64 kAbsent = std::numeric_limits<qint64>::min();
    static qint64 absent() noexcept { return kAbsent; }
    static qint64 present(qint64 value) noexcept { return value; }
    static bool holds(qint64 value) noexcept { return value != kAbsent; }
};
using OptionalInteger = CompactOptional<qint64, OptionalIntegerRule>;

// A value whose every bit pattern but one NaN is a value (a time in seconds).
template <typename T>
struct OptionalSecondsRule {
    static constexpr quint64 kAbsentBits = 0x7ff8dead0000beefULL;
    static T absent() noexcept { return T{std::bit_cast<double>(kAbsentBits)}; }
    static T present(const T& value) noexcept { return value; }
    static bool holds(const T& value) noexcept { return std::bit_cast<quint64>(value.seconds) != kAbsentBits; }
};
using OptionalDate = CompactOptional<Date, OptionalSecondsRule<Date>>;

// A text: absent is the null string, so a present empty text is held as a non-null empty one.
struct OptionalTextRule {
    static QString absent() noexcept { return QString(); }
    static QString present(QString value) {
        if (value.isNull())
            return QString(qsizetype(0), QChar());
        return value;
    }
    static bool holds(const QString& value) noexcept { return !value.isNull(); }
};
using OptionalText = CompactOptional<QString, OptionalTextRule>;

// An enumeration of few values in its one byte: absent is all bits set.
template <typename E>
struct OptionalByteEnumRule {
    static_assert(sizeof(E) == 1);
    static E absent() noexcept { return static_cast<E>(0xFF); }
    static E present(E value) noexcept { return value; }
    static bool holds(E value) noexcept { return static_cast<std::uint8_t>(value) != 0xFF; }
};

// A large value held out of line and shared between copies, one pointer in the record; read only, so a
// copy of a record costs a count and a change replaces the whole value.
template <typename T>
class SharedOptional {
public:
    using value_type = T;

    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept {}
    SharedOptional(const T& value) : m_box(new Box{QAtomicInt(1), value}) {}
    SharedOptional(T&& value) : m_box(new Box{QAtomicInt(1), std::move(value)}) {}
    SharedOptional(const std::optional<T>& value) : m_box(value ? new Box{QAtomicInt(1), *value} : nullptr) {}
    SharedOptional(std::optional<T>&& value)
        : m_box(value ? new Box{QAtomicInt(1), std::move(*value)} : nullptr) {}
    SharedOptional(const SharedOptional& other) noexcept : m_box(other.m_box) {
        if (m_box)
            m_box->ref.ref();
    }
    SharedOptional(SharedOptional&& other) noexcept : m_box(std::exchange(other.m_box, nullptr)) {}
    SharedOptional& operator=(const SharedOptional& other) noexcept {
        SharedOptional(other).swap(*this);
        return *this;
    }
    SharedOptional& operator=(SharedOptional&& other) noexcept {
        SharedOptional(std::move(other)).swap(*this);
        return *this;
    }
    ~SharedOptional() { release(); }

    void swap(SharedOptional& other) noexcept { std::swap(m_box, other.m_box); }
    bool has_value() const noexcept { return m_box != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const T& value() const {
        if (!m_box)
            throw std::bad_optional_access();
        return m_box->value;
    }
    const T& operator*() const noexcept { return m_box->value; }
    const T* operator->() const noexcept { return &m_box->value; }
    template <typename U>
    T value_or(U&& fallback) const {
        return m_box ? m_box->value : T(std::forward<U>(fallback));
    }
    void reset() noexcept {
        release();
        m_box = nullptr;
    }
    std::optional<T> toOptional() const { return m_box ? std::optional<T>(m_box->value) : std::nullopt; }
    operator std::optional<T>() const { return toOptional(); }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
        if (a.m_box == b.m_box)
            return true;
        return a.m_box && b.m_box && a.m_box->value == b.m_box->value;
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) noexcept { return !a.m_box; }
    friend bool operator==(const SharedOptional& a, const std::optional<T>& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *b == *a);
    }
    friend bool operator==(const SharedOptional& a, const T& b) { return a.m_box && a.m_box->value == b; }

private:
    struct Box {
        QAtomicInt ref;
        const T value;
    };
    void release() noexcept {
        if (m_box && !m_box->ref.deref())
            delete m_box;
    }
    Box* m_box = nullptr;
};

} // namespace veldmark
