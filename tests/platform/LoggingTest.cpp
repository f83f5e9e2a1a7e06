/*
 * Checks that a logging category writes debug lines only while a rule names it, and that the rule
 * leaves the other categories alone. One loop takes each table entry through the same steps: its
 * defaults, a captured log with its rule, a line written to the whole table, and the defaults
 * again.
 */
#include "platform/Logging.h"

#include "support/CapturedLog.h"

#include <gtest/gtest.h>

using namespace vesper;

namespace {

struct Concern
{
    const char* name;
    const QLoggingCategory& (*category)();
};

const Concern kConcerns[] = {
    {"vesper.enforcement", &logging::enforcement}, {"vesper.websites", &logging::websites},
    {"vesper.account", &logging::account},         {"vesper.agent", &logging::agent},
    {"vesper.tracking", &logging::tracking},       {"vesper.platform", &logging::platform},
};

} // namespace

TEST(Logging, EachConcernWritesDebugLinesOnlyOnceItsRuleSwitchesThemOn)
{
    for (const Concern& concern : kConcerns) {
        SCOPED_TRACE(concern.name);
        const QLoggingCategory& category = concern.category();
        EXPECT_STREQ(category.categoryName(), concern.name);
        EXPECT_FALSE(category.isDebugEnabled());
        EXPECT_TRUE(category.isWarningEnabled());
        {
            const test::CapturedLog log(QString::fromLatin1(concern.name) + QStringLiteral(".debug=true"));
            qCDebug(category) << "switched on";
            for (const Concern& other : kConcerns) {
                // The entries are compared by address, which works because both loops take
                // references into kConcerns.
                if (&other != &concern)
                    qCDebug(other.category()) << "still off";
            }
            EXPECT_TRUE(log.holds(QString::fromLatin1(concern.name), {QStringLiteral("switched on")}))
                << qPrintable(log.text());
            // One line in total means that the five other categories dropped theirs.
            EXPECT_EQ(log.lines().size(), 1) << qPrintable(log.text());
        }
        EXPECT_FALSE(category.isDebugEnabled());
    }
}
