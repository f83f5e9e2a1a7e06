/*
 * Checks the JSON readers against short literals: what they accept, which kind of DecodingError
 * they throw for the rest, and how dates and UUIDs look in stored form. Literals pass through
 * parse to become a QJsonValue; for refusals, failureKind turns the thrown error back into a kind
 * that can be compared. The tests share no state and can run in any order.
 */
#include "platform/Json.h"
#include "platform/Uuid.h"

#include <QJsonDocument>

#include <limits>
#include <optional>

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::json;

namespace {

// The literal is wrapped in brackets, so that a bare value such as true parses as the document
// [true], and element 0 is taken out again. Malformed text leaves an empty array, whose at(0) is
// an undefined value, not an error.
QJsonValue parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// A reader that returns normally is reported through ADD_FAILURE; the DataCorrupted returned after
// it only satisfies the signature, so a test expecting that very kind still fails.
template <typename Read> DecodingError::Kind failureKind(Read read, const char* text)
{
    try {
        read(parse(text), QStringLiteral("value"));
    } catch (const DecodingError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "expected a decoding failure for " << text;
    return DecodingError::Kind::DataCorrupted;
}

} // namespace

TEST(Json, AcceptValuesOfTheirOwnType)
{
    EXPECT_EQ(readString(parse("\"a\""), {}), QStringLiteral("a"));
    EXPECT_TRUE(readBool(parse("true"), {}));
    EXPECT_EQ(readInt(parse("-42"), {}), -42);
    // A fraction that is zero still makes a whole number; 2.5 is refused in the next test.
    EXPECT_EQ(readInt(parse("3.0"), {}), 3);
    EXPECT_DOUBLE_EQ(readDouble(parse("2.5"), {}), 2.5);
}

// QJsonValue's own conversions fall back to a default, so toInt on "12" gives 0 and toBool on 1
// gives false. Here a wrong JSON type is a TypeMismatch, a value of the right type that does not
// fit is DataCorrupted, and null is ValueNotFound.
TEST(Json, RefuseWhatQtWouldQuietlyConvert)
{
    using Kind = DecodingError::Kind;
    EXPECT_EQ(failureKind(readInt, "\"12\""), Kind::TypeMismatch);
    EXPECT_EQ(failureKind(readInt, "2.5"), Kind::DataCorrupted);
    EXPECT_EQ(failureKind(readInt, "1e30"), Kind::DataCorrupted);
    EXPECT_EQ(failureKind(readInt, "true"), Kind::TypeMismatch);
    EXPECT_EQ(failureKind(readBool, "1"), Kind::TypeMismatch);
    EXPECT_EQ(failureKind(readBool, "\"no\""), Kind::TypeMismatch);
    EXPECT_EQ(failureKind(readString, "7"), Kind::TypeMismatch);
    EXPECT_EQ(failureKind(readString, "null"), Kind::ValueNotFound);
    EXPECT_EQ(failureKind(readObject, "[]"), Kind::TypeMismatch);
    EXPECT_EQ(failureKind(readUuid, "\"not-a-uuid\""), Kind::DataCorrupted);
}

// The edges are where a detour through double goes wrong. 9007199254740993 is 2^53 + 1, which a
// double rounds to ...992. The largest value, 2^63 - 1, rounds up to 2^63, so a range check done
// in doubles could let 2^63 through, while -2^63 is exact.
TEST(Json, WholeNumbersCoverTheSigned64BitRange)
{
    struct Case
    {
        const char* name;
        const char* text;
        // Empty where the text must be refused as DataCorrupted.
        std::optional<qint64> value;
    };
    const Case cases[] = {
        {"largest", "9223372036854775807", std::numeric_limits<qint64>::max()},
        {"one below the largest", "9223372036854775806", std::numeric_limits<qint64>::max() - 1},
        {"smallest", "-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"beyond what a double holds exactly", "9007199254740993", 9007199254740993},
        {"with an exponent", "1e18", 1000000000000000000},
        {"smallest written as a double", "-9.223372036854775808e18", std::numeric_limits<qint64>::min()},
        {"one past the largest", "9223372036854775808", std::nullopt},
        {"2^63 written as a double", "9.223372036854775808e18", std::nullopt},
        {"far below the smallest", "-9.3e18", std::nullopt},
        {"1e300", "1e300", std::nullopt},
        {"-1e300", "-1e300", std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.value)
            EXPECT_EQ(readInt(parse(testCase.text), {}), *testCase.value);
        else
            EXPECT_EQ(failureKind(readInt, testCase.text), DecodingError::Kind::DataCorrupted);
    }
}

TEST(Json, ObjectReaderTellsMissingFromNullAndNamesThePath)
{
    const ObjectReader reader(parse(R"({"present": 1, "empty": null})"), QStringLiteral("root"));
    EXPECT_FALSE(reader.optionalInt(QStringLiteral("empty")).has_value());
    EXPECT_FALSE(reader.optionalInt(QStringLiteral("missing")).has_value());
    EXPECT_EQ(reader.requiredInt(QStringLiteral("present")), 1);
    try {
        reader.requiredInt(QStringLiteral("missing"));
        // Reached only if nothing was thrown; without it a reader that accepts the missing key
        // would pass unnoticed.
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::KeyNotFound);
        EXPECT_EQ(error.codingPath(), QStringLiteral("root.missing"));
    }
    try {
        reader.requiredInt(QStringLiteral("empty"));
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::ValueNotFound);
    }
}

TEST(Json, OneBadElementFailsTheWholeArray)
{
    EXPECT_EQ(readArray(parse("[1, 2, 3]"), {}, readInt), (QList<qint64>{1, 2, 3}));
    EXPECT_THROW(readArray(parse("[1, \"2\", 3]"), {}, readInt), DecodingError);
}

// 978307200 is the Unix time of 2001-01-01T00:00:00Z, so 978307212.5 is stored as 12.5. That
// number is exact in binary, which lets the dates be compared for equality.
TEST(Json, StoredFormCountsFrom2001)
{
    const Date date = Date::fromSecondsSince1970(978307200.0 + 12.5);
    EXPECT_DOUBLE_EQ(date.referenceSeconds(), 12.5);
    EXPECT_DOUBLE_EQ(writeDate(date).toDouble(), 12.5);
    EXPECT_EQ(readDate(QJsonValue(12.5), {}), date);
    EXPECT_EQ(Date::fromReferenceSeconds(0).toDateTime().toString(Qt::ISODate), QStringLiteral("2001-01-01T00:00:00Z"));
}

TEST(Json, WrittenUpperCaseAndReadInEitherCase)
{
    const auto uuid = parseUuid(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuidText(*uuid), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(parseUuid(uuidText(*uuid)), uuid);
    // Braces and missing hyphens are forms QUuid itself would take; only the plain hyphenated form
    // counts here, and g is no hex digit.
    EXPECT_FALSE(parseUuid(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}")).has_value());
    EXPECT_FALSE(parseUuid(QStringLiteral("e621e1f8c36c495a93fc0c247a3e6e5f")).has_value());
    EXPECT_FALSE(parseUuid(QStringLiteral("g621e1f8-c36c-495a-93fc-0c247a3e6e5f")).has_value());
}
