/*
 * Checks the two functions that guard a private folder, using real folders in a temporary
 * directory. privateFolderProblem only looks and returns a sentence naming what is wrong, or
 * nullopt when the folder is fine; preparePrivateFolder first makes the folder if it is missing
 * and then reports in the same way. Both take the expected owner's id as an argument, so a wrong
 * owner can be tested without a second user.
 */
#include "platform/linux/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesper::platform;

namespace {

class PrivateFolderTest : public ::testing::Test
{
protected:
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Reads the mode with lstat, so a symbolic link would report its own mode and not that of its
    // target.
    mode_t permissions(const char* name) const
    {
        struct stat status = {};
        EXPECT_EQ(::lstat(QFile::encodeName(path(name)).constData(), &status), 0);
        // Drops the file type bits and keeps the permission bits with set-user-ID, set-group-ID
        // and sticky, so a plain 0700 folder compares equal to 0700.
        return status.st_mode & 07777;
    }

    /// A folder with exactly these permissions, whatever the umask.
    QString folderWithMode(const char* name, mode_t mode) const
    {
        const QString folder = path(name);
        // mkdir's mode is cut down by the umask, chmod's is not, so the second call sets the exact
        // bits.
        EXPECT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        return folder;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(PrivateFolderTest, OnlyAnOwnerOnlyFolderOfTheUserPasses)
{
    const uint me = ::geteuid();
    const QString good = folderWithMode("good", 0700);
    EXPECT_EQ(privateFolderProblem(good, me), std::nullopt);

    const QString link = path("link");
    ASSERT_TRUE(QFile::link(good, link));
    QFile file(path("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    struct Case
    {
        const char* name;
        QString path;
        uint ownerId;
        QString problem;
    };
    // The folders are made while this table is being filled, so they all exist before the loop
    // starts.
    const Case cases[] = {
        {"another user's folder", good, me + 1, good + QStringLiteral(" belongs to another user.")},
        {"open to the group", folderWithMode("group", 0750), me,
         path("group") + QStringLiteral(" has permissions 0750 instead of 0700.")},
        {"open to everyone", folderWithMode("everyone", 0777), me,
         path("everyone") + QStringLiteral(" has permissions 0777 instead of 0700.")},
        {"closed to its owner", folderWithMode("closed", 0500), me,
         path("closed") + QStringLiteral(" has permissions 0500 instead of 0700.")},
        {"a symbolic link to a good folder", link, me, link + QStringLiteral(" is a symbolic link.")},
        {"a file", path("file"), me, path("file") + QStringLiteral(" is not a folder.")},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(privateFolderProblem(testCase.path, testCase.ownerId), testCase.problem);
    }
    // The text after the colon is the system's reason, so only the start of the sentence is
    // compared.
    const std::optional<QString> missing = privateFolderProblem(path("missing"), me);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->startsWith(QStringLiteral("Cannot read ") + path("missing") + QStringLiteral(": ")));
}

TEST_F(PrivateFolderTest, PreparingMakesAMissingFolderAndNeverRepairsABadOne)
{
    const uint me = ::geteuid();
    // A umask that takes the owner's own write bit too.
    const mode_t previous = ::umask(0277);
    // Under this umask a plain mkdir with 0700 gives 0500, so the folder passes only if its mode
    // is set again after it is made.
    EXPECT_EQ(preparePrivateFolder(path("made"), me), std::nullopt);
    ::umask(previous);
    EXPECT_EQ(permissions("made"), 0700u);
    // The second call meets the folder that the first one made and accepts it as it is.
    EXPECT_EQ(preparePrivateFolder(path("made"), me), std::nullopt);

    const QString open = folderWithMode("open", 0777);
    EXPECT_EQ(preparePrivateFolder(open, me), open + QStringLiteral(" has permissions 0777 instead of 0700."));
    EXPECT_EQ(permissions("open"), 0777u);

    // Made by us, but checked for the user it is meant for.
    EXPECT_EQ(preparePrivateFolder(path("theirs"), me + 1),
              path("theirs") + QStringLiteral(" belongs to another user."));

    // The parent does not exist, and only the last folder of a path is made, so creation fails.
    const std::optional<QString> noParent = preparePrivateFolder(path("missing/child"), me);
    ASSERT_TRUE(noParent.has_value());
    EXPECT_TRUE(noParent->startsWith(QStringLiteral("Cannot create ") + path("missing/child") + QStringLiteral(": ")));
}
