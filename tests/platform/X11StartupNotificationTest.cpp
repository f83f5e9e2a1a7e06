/*
 * Checks the text startupRemovalMessage builds from a launch id, with and without characters that
 * need escaping.
 */
#include "platform/linux/X11StartupNotification.h"

#include <gtest/gtest.h>

using vesper::platform::startupRemovalMessage;

TEST(X11StartupNotification, TheRemovalMessageQuotesTheIdAsTheSpecificationSays)
{
    // A quote or backslash inside the id gains a backslash before it, so "id" becomes \"id\";
    // other characters stay.
    const struct
    {
        const char* name;
        QByteArray id;
        QByteArray message;
    } cases[] = {
        {"a launcher's id", "plasma-launch-12_TIME3456", R"(remove: ID="plasma-launch-12_TIME3456")"},
        {"quotes and backslashes", R"(odd "id" \ here_TIME1)", R"(remove: ID="odd \"id\" \\ here_TIME1")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startupRemovalMessage(c.id), c.message);
    }
}
