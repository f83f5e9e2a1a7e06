/*
 * Exercises the account store against real folders and files under temporary directories, so
 * permissions and contents are checked on disk rather than through the store's own answers. The
 * tests cover what a first open creates and a save preserves, what an open refuses without
 * altering, and how single lines are appended. They share no state, since each makes its own
 * temporary directory.
 */
#include "account/service/AccountStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesper::accountservice;

namespace {

// Uses lstat, so a symbolic link would report its own mode, not its target's. The mask drops the
// file type bits: a regular file's 0100600 becomes 0600. A failed lookup gives 0, which matches
// none of the modes expected here.
mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(AccountStore, AFirstOpenMakesAPrivateFolderAndAKeyThatLaterOpensKeep)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const AccountStore store(parent.path() + QStringLiteral("/data/Vesperan/account-service"));
    const AccountRecords first = store.open();
    EXPECT_EQ(first.anonKey.size(), 32);
    EXPECT_EQ(modeOf(store.folder()), 0700u);
    EXPECT_EQ(modeOf(store.recordsPath()), 0600u);

    AccountRecords changed = first;
    changed.users.insert(QStringLiteral("user-1"),
                         {QStringLiteral("user-1"), QStringLiteral("ann@example.com"), {QStringLiteral("email")}, {}});
    store.save(changed);
    EXPECT_EQ(modeOf(store.recordsPath()), 0600u);
    EXPECT_EQ(store.open(), changed);
    EXPECT_NE(AccountStore(parent.path() + QStringLiteral("/other")).open().anonKey, first.anonKey);
}

TEST(AccountStore, AFolderOthersCanReachOrAnUnreadableFileIsRefusedAndLeftAsItIs)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString open = parent.path() + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkdir(open));
    // mkdir's result depends on the umask; with 077 the folder would come out as 0700 and there
    // would be nothing to refuse.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    EXPECT_THROW(AccountStore(open).open(), std::runtime_error);
    EXPECT_EQ(modeOf(open), 0755u);
    EXPECT_FALSE(QFile::exists(open + QStringLiteral("/accounts.json")));

    const AccountStore store(parent.path() + QStringLiteral("/private"));
    // This first open creates the folder and the records file that the loop then overwrites.
    store.open();
    // The first text fails to parse; the second is well-formed JSON, so its content has to be what
    // is refused.
    for (const QByteArray& contents : {QByteArray("not json"), QByteArray(R"({"version":1,"anon_key":""})")}) {
        QFile file(store.recordsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.close();
        EXPECT_THROW(store.open(), std::runtime_error) << contents.constData();
        EXPECT_EQ(fileBytes(store.recordsPath()), contents);
    }
}

TEST(AccountStore, LinesAreAppendedToAnOwnerOnlyFileAndNeverThroughALink)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path() + QStringLiteral("/feedback.jsonl");
    // A false result means the line was written.
    EXPECT_FALSE(appendPrivateLine(path, "one"));
    EXPECT_FALSE(appendPrivateLine(path, "two"));
    EXPECT_EQ(fileBytes(path), QByteArray("one\ntwo\n"));
    EXPECT_EQ(modeOf(path), 0600u);

    const QString target = folder.path() + QStringLiteral("/elsewhere");
    const QString link = folder.path() + QStringLiteral("/linked.jsonl");
    // The target does not exist, so the link dangles; an append that followed it and created the
    // file would make the target appear, which the last check would catch.
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_TRUE(appendPrivateLine(link, "three"));
    EXPECT_FALSE(QFile::exists(target));
}
