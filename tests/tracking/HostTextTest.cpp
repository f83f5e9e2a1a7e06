/*
 * Brings host names into one form for comparison: dots and white space are taken off both ends,
 * then the rest is lower-cased. Every case is checked twice, against a written-out result and
 * against a plain reference built with Qt's own lower-casing, so a faster path for simple text
 * cannot drift from it.
 */
#include "tracking/HostText.h"

#include <QList>

#include <gtest/gtest.h>

using namespace vesper;

TEST(HostText, ANormalizedHostIsTrimmedOfDotsAndSpaceThenLowerCasedAsToLowerDoes)
{
    struct Case
    {
        QString host;
        QString normalized;
    };
    const QList<Case> cases = {
        {QStringLiteral("example.com"), QStringLiteral("example.com")},
        {QStringLiteral("News.YCombinator.COM"), QStringLiteral("news.ycombinator.com")},
        {QStringLiteral(" .Example.com. \n"), QStringLiteral("example.com")},
        {QStringLiteral("..."), QString()},
        {QString(), QString()},
        {QStringLiteral("a-Z_0.9@[]{}"), QStringLiteral("a-z_0.9@[]{}")},
        {QStringLiteral("BÜCHER.Example"), QStringLiteral("bücher.example")},
        {QStringLiteral("ΣΟΦΙΑ.gr."), QStringLiteral("σοφια.gr")},
        {QString::fromUtf8("\xc4\xb0stanbul.TR"), QString::fromUtf8("i\xcc\x87stanbul.tr")},
        {QStringLiteral("\u00a0Wide.example\u3000"), QStringLiteral("wide.example")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.host.toStdString());
        EXPECT_EQ(normalizedHostText(test.host), test.normalized);
        // What the rules compared before: the trimmed text through Qt's own lower-casing.
        QString reference = test.host;
        // Dots and spaces may alternate, so both are tested at every step: " .Example.com. \n"
        // loses two characters here and three at the back. The check for empty comes first because
        // "..." is used up completely.
        while (!reference.isEmpty() && (reference.front() == u'.' || reference.front().isSpace()))
            reference.remove(0, 1);
        while (!reference.isEmpty() && (reference.back() == u'.' || reference.back().isSpace()))
            reference.chop(1);
        EXPECT_EQ(normalizedHostText(test.host), reference.toLower());
    }
}
