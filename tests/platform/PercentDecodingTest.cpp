// The one strict percent decoder, which website rules and sign-in callbacks both read through.

#include "platform/PercentDecoding.h"

#include <gtest/gtest.h>

#include <optional>

namespace vesper::platform {
namespace {

// Feeds a table of texts through percentDecoded and compares each result with the expected one. A
// text decodes when each percent sign is followed by two hex digits and the resulting bytes are
// valid UTF-8; one bad escape refuses the whole text rather than leaving it in place or returning
// a part.
TEST(PercentDecoding, DecodesWellFormedEscapesAsUtf8AndRefusesAnythingElse)
{
    const struct
    {
        const char* name;
        QString text;
        // nullopt means refused. Empty text is not refused: it decodes to an empty string.
        std::optional<QString> decoded;
    } cases[] = {
        {"empty", QString(), QString()},
        {"no escape", QStringLiteral("news.example.com/a-b_c~d"), QStringLiteral("news.example.com/a-b_c~d")},
        {"a space", QStringLiteral("a%20b"), QStringLiteral("a b")},
        {"digits of either case", QStringLiteral("%c3%A9t%C3%a9"), QStringLiteral("\u00e9t\u00e9")},
        {"an escape at the very end", QStringLiteral("50%25"), QStringLiteral("50%")},
        {"decoded once only", QStringLiteral("%2541"), QStringLiteral("%41")},
        {"a plus stays a plus", QStringLiteral("a+b%2Bc"), QStringLiteral("a+b+c")},
        {"text that is not ASCII around an escape", QStringLiteral("\u00fc%20\u20ac"), QStringLiteral("\u00fc \u20ac")},
        {"four bytes of UTF-8", QStringLiteral("%F0%9F%98%80"), QStringLiteral("\U0001F600")},
        {"a lone percent", QStringLiteral("100%"), std::nullopt},
        {"one digit at the end", QStringLiteral("a%2"), std::nullopt},
        {"a letter that is no digit", QStringLiteral("%2g"), std::nullopt},
        {"no digit at all", QStringLiteral("%zz"), std::nullopt},
        {"a sign before the digits", QStringLiteral("%+1"), std::nullopt},
        {"a UTF-8 sequence cut short", QStringLiteral("caf%C3"), std::nullopt},
        {"a byte that never starts UTF-8", QStringLiteral("%FF"), std::nullopt},
        {"an overlong form", QStringLiteral("%C0%AF"), std::nullopt},
    };
    // In "%2541" the escape %25 gives a percent sign and 41 stays as text, so the result is "%41";
    // a second pass would turn that into "A".
    for (const auto& testCase : cases)
        EXPECT_EQ(percentDecoded(testCase.text), testCase.decoded) << testCase.name;
}

} // namespace
} // namespace vesper::platform
