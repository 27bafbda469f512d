// Shared helpers for every test program: readable printers for Qt and optional values, and a fixture
// that points the persistent places (XDG folders, HOME) at a temporary folder.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& value, std::ostream* os) {
    *os << '"' << value.toStdString() << '"';
}
inline void PrintTo(const QByteArray& value, std::ostream* os) {
    *os << '"' << value.toStdString() << '"';
}
inline void PrintTo(const QStringList& value, std::ostream* os) {
    *os << '[';
    for (qsizetype i = 0; i < value.size(); ++i) {
        *os << (i ? ", " : "") << '"' << value.at(i).toStdString() << '"';
    }
    *os << ']';
}
QT_END_NAMESPACE

namespace std {
template <typename T>
void PrintTo(const optional<T>& value, ostream* os) {
    if (value) {
        *os << "optional(" << ::testing::PrintToString(*value) << ')';
    } else {
        *os << "nullopt";
    }
}
} // namespace std

namespace veldmark::test {

// One text per item of `items`, in order: the form a test compares a list of records in.
template <typename Items, typename Text>
QStringList texts(const Items& items, Text&& text) {
    QStringList result;
    for (const auto& item : items) {
        result.append(text(item));
    }
    return result;
}

// Writes `data` to `path`, creating parent folders. Fails the test on error.
void writeFile(const QString& path, const QByteArray& data = {});
// Creates a folder and its parents.
void makeFolder(const QString& path);

// A temporary folder that is also HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME for the test.
class TemporaryHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString path(const QString& relative = {}) const;

    QTemporaryDir m_dir;

private:
    QHash<QByteArray, QByteArray> m_saved;
};

} // namespace veldmark::test

// Expects `statement` to throw `ErrorType` whose message contains `substring`.
#define EXPECT_THROW_MESSAGE(statement, ErrorType, substring)                                              \
    do {                                                                                                   \
        try {                                                                                              \
            statement;                                                                                     \
            ADD_FAILURE() << "expected " #ErrorType;                                                       \
        } catch (const ErrorType& error__) {                                                               \
            EXPECT_TRUE(error__.message().contains(QStringLiteral(substring)))                             \
                << error__.message().toStdString();                                                        \
        }                                                                                                  \
    } while (false)
