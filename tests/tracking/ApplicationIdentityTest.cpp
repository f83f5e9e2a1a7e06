#include "tracking/ApplicationIdentity.h"

#include <gtest/gtest.h>

using namespace vesper;

TEST(ApplicationIdentity, IgnoredApplicationsAreSystemScreensAndTheApplicationItself)
{
    EXPECT_TRUE(isIgnoredApplication(QStringLiteral("com.apple.loginwindow"), QStringLiteral("Login")));
    EXPECT_TRUE(isIgnoredApplication(QStringLiteral(" COM.APPLE.SecurityAgent\n"), QStringLiteral("x")));
    EXPECT_TRUE(isIgnoredApplication(QStringLiteral(" Com.Vesper.App "), QStringLiteral("Vesperan")));
    EXPECT_TRUE(isIgnoredApplication(QStringLiteral("org.example.other"), QStringLiteral(" LoginWindow ")));
    EXPECT_FALSE(isIgnoredApplication(QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")));
}

TEST(ApplicationIdentity, OwnBundleIdentifierIgnoresCaseAndWhiteSpace)
{
    EXPECT_TRUE(isOwnBundleIdentifier(QStringLiteral(" com.vesper.APP\t")));
    EXPECT_FALSE(isOwnBundleIdentifier(QStringLiteral("com.vesper.app.helper")));
    EXPECT_FALSE(isOwnBundleIdentifier(QString()));
}
