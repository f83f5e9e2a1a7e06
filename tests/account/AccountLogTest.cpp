#include "AccountFixture.h"

#include "support/CapturedLog.h"

namespace vesper::account {
namespace {

class AccountLog : public AccountFixture
{
};

TEST_F(AccountLog, EachStepOfSigningInAndOutWritesADebugLine)
{
    storedSession();
    makeManager();
    const test::CapturedLog log;
    bootstrapAndSettle();
    ASSERT_TRUE(manager->state().isSignedIn());
    await(manager->signOut());

    const QString category = QStringLiteral("vesper.account");
    EXPECT_TRUE(log.holds(category, {"sign-in step:", "launching -> signed in"})) << qPrintable(log.text());
    EXPECT_TRUE(log.holds(category, {"sign-in step:", "Signed in as ann@example.com."})) << qPrintable(log.text());
    EXPECT_TRUE(log.holds(category, {"sign-in step:", "signed in -> signed out"})) << qPrintable(log.text());
    // The tokens never reach the log.
    for (const test::CapturedLog::Line& line : log.lines())
        EXPECT_FALSE(line.text.contains(service.anonKey())) << qPrintable(line.text);
}

} // namespace
} // namespace vesper::account
