/*
 * Decides which applications stay out of the tracking, from a bundle identifier and a display
 * name. Either one is enough for a match, and both are compared whole, after trimming and without
 * regard to case. The narrower check for the application's own identifier follows the same
 * comparison.
 */
#include "tracking/ApplicationIdentity.h"

#include <gtest/gtest.h>

using namespace vesper;

TEST(ApplicationIdentity, IgnoredApplicationsAreSystemScreensAndTheApplicationItself)
{
    EXPECT_TRUE(isIgnoredApplication(QStringLiteral("com.apple.loginwindow"), QStringLiteral("Login")));
    EXPECT_TRUE(isIgnoredApplication(QStringLiteral(" COM.APPLE.SecurityAgent\n"), QStringLiteral("x")));
    EXPECT_TRUE(isIgnoredApplication(QStringLiteral(" Com.Vesper.App "), QStringLiteral("Vesperan")));
    // The identifier is not an entry here, so the name has to match by itself.
    EXPECT_TRUE(isIgnoredApplication(QStringLiteral("org.example.other"), QStringLiteral(" LoginWindow ")));
    EXPECT_FALSE(isIgnoredApplication(QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")));
    // White space beyond ASCII is trimmed too; names that only look alike or hold more are not the entries.
    EXPECT_TRUE(isIgnoredApplication(QStringLiteral("org.example.other"), QStringLiteral("\u00A0LoginWindow\u3000")));
    EXPECT_FALSE(isIgnoredApplication(QStringLiteral("org.example.other"), QStringLiteral("L\u043Egin\u0412indow")));
    EXPECT_FALSE(isIgnoredApplication(QStringLiteral("com.apple.loginwindows"), QStringLiteral("loginwindow2")));
    // Empty texts match no entry, so an application that reports neither value is still tracked.
    EXPECT_FALSE(isIgnoredApplication(QString(), QString()));
}

TEST(ApplicationIdentity, OwnBundleIdentifierIgnoresCaseAndWhiteSpace)
{
    EXPECT_TRUE(isOwnBundleIdentifier(QStringLiteral(" com.vesper.APP\t")));
    // A helper's identifier starts with the application's own, so a prefix comparison would
    // wrongly accept it.
    EXPECT_FALSE(isOwnBundleIdentifier(QStringLiteral("com.vesper.app.helper")));
    EXPECT_FALSE(isOwnBundleIdentifier(QString()));
}
