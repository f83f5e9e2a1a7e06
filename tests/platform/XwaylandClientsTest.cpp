/*
 * Writes small X authority files through libXau and checks which cookie xauthorityCookie gives for
 * a display number. Both files lie in a temporary folder that is removed when the test ends.
 */
#include "platform/linux/XwaylandClients.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <X11/Xauth.h>

#include <cstdio>

using namespace vesper::platform;

TEST(XwaylandClients, ReadsTheCookieForTheDisplayFromAnAuthorityFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Entry
    {
        const char* number;
        const char* name;
        const char* data;
    };
    // A failed ASSERT in here leaves only this lambda; the test goes on to its expectations.
    const auto write = [&](const QString& path, std::initializer_list<Entry> entries) {
        std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
        ASSERT_NE(file, nullptr);
        char address[] = "host";
        for (const Entry& entry : entries) {
            // Xauth takes writable pointers with lengths, so the literals are copied into arrays
            // that last until the entry is written.
            QByteArray number(entry.number), name(entry.name), data(entry.data);
            Xauth auth{FamilyLocal,   4,
                       address,       static_cast<unsigned short>(number.size()),
                       number.data(), static_cast<unsigned short>(name.size()),
                       name.data(),   static_cast<unsigned short>(data.size()),
                       data.data()};
            ASSERT_EQ(XauWriteAuth(file, &auth), 1);
        }
        std::fclose(file);
    };
    const QString path = folder.filePath(QStringLiteral("authority"));
    // Display 1 has two entries, the first for another protocol: a lookup by number alone would
    // give "other" instead of "one".
    write(path, {{"0", "MIT-MAGIC-COOKIE-1", "zero"},
                 {"1", "XDM-AUTHORIZATION-1", "other"},
                 {"1", "MIT-MAGIC-COOKIE-1", "one"}});
    EXPECT_EQ(xauthorityCookie(path, "1"), QByteArray("one"));
    EXPECT_EQ(xauthorityCookie(path, "0"), QByteArray("zero"));
    EXPECT_EQ(xauthorityCookie(path, "2"), std::nullopt);
    // An entry without a display number serves every display.
    const QString wildcard = folder.filePath(QStringLiteral("wildcard"));
    write(wildcard, {{"", "MIT-MAGIC-COOKIE-1", "any"}});
    EXPECT_EQ(xauthorityCookie(wildcard, "7"), QByteArray("any"));
    EXPECT_EQ(xauthorityCookie(folder.filePath(QStringLiteral("missing")), "1"), std::nullopt);
}
