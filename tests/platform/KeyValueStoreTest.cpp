/*
 * Checks a settings store that keeps string values by key in a file, and an in-memory double with
 * the same interface. A write returns an empty optional on success or a message on failure, and
 * the tests follow it from that result to the stored value, the bytes and mode of the file, and a
 * read in a new store or a new process. Unreadable files go through copy, repair and a notice that
 * can be taken once. Other tests hold the file's text and the values read from it against
 * QSettings itself. The tests share no files: each one that touches the disk works in its own
 * temporary folder or home.
 */
#include "platform/SettingsStore.h"
#include "platform/testing/InMemoryKeyValueStore.h"
#include "support/SettingsInNewProcess.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>

using namespace vesper::platform;
using vesper::test::settingsReadInNewProcess;

namespace {

/// The file's permission bits, as the system has them.
mode_t modeOf(const QString& path)
{
    // The mask drops the file type, so a regular file's 0100600 comes out as 0600. When stat fails
    // the result is 07777, which matches none of the modes expected here, so a missing file fails
    // the comparison.
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(07777);
}

// Replaces the whole file, since opening with WriteOnly alone truncates it. The mode is set by
// chmod after the close because the mode of a newly created file depends on the umask. The ASSERT
// macros need a void function, and a failure in here leaves only this helper: the calling test
// runs on, already marked as failed.
void writeFile(const QString& path, const QByteArray& contents, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

/// Bytes the allocator has handed out and not had back, from its heaps and in mappings of their own.
std::size_t heapInUse()
{
    // Both figures are needed: glibc serves large blocks from mappings of their own, which the
    // heap figure alone does not count. A half-megabyte string could otherwise go unnoticed.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

// The temporary home comes first, because a store made without a path finds its file below the
// home folder. The file is looked for while the store is still open, so a write put off until
// destruction would fail here.
TEST(KeyValueStore, WritesReachTheFileAtOnceAndReadBackInANewStore)
{
    vesper::test::TemporaryHome home;
    const QString key = QStringLiteral("vesper.blocking-state.v2");
    // The value mixes quotes, a comma, a semicolon and an equal sign, which mean something in a
    // settings file and come back whole only if they are quoted or escaped.
    const QString json = QStringLiteral(R"({"appGroups":[],"name":"a/b;c=d"})");
    {
        SettingsStore store;
        EXPECT_FALSE(store.contains(key));
        store.setString(key, json);
        EXPECT_TRUE(store.fileName().startsWith(home.path()));
        EXPECT_TRUE(QFile::exists(store.fileName()));
    }
    SettingsStore reopened;
    EXPECT_EQ(reopened.string(key), json);
    reopened.remove(key);
    // A third store reads the file while the one that removed the key is still open, so the
    // removal too must have reached the disk by now.
    EXPECT_FALSE(SettingsStore().string(key).has_value());
}

// Writes are counted per call and not per value held: two writes to one key leave only "w" but
// count as 2, and the reads add nothing.
TEST(KeyValueStore, CountsWrites)
{
    doubles::InMemoryKeyValueStore store;
    EXPECT_FALSE(store.string(QStringLiteral("k")).has_value());
    store.setString(QStringLiteral("k"), QStringLiteral("v"));
    store.setString(QStringLiteral("k"), QStringLiteral("w"));
    EXPECT_EQ(store.string(QStringLiteral("k")), QStringLiteral("w"));
    EXPECT_EQ(store.writeCount(QStringLiteral("k")), 2);
}

TEST(KeyValueStore, KeepsItsFileOwnerOnly)
{
    QTemporaryDir directory;
    // The Vesper folder does not exist yet, so the store has to make it, and the test can judge
    // the mode of the folder as well as that of the file.
    SettingsStore store(directory.filePath(QStringLiteral("Vesper/Vesperan.conf")));
    EXPECT_EQ(store.setString(QStringLiteral("k"), QStringLiteral("v")), std::nullopt);
    // The user's own bits mirror the owner's when the user owns the file: only the others' bits matter.
    const auto others = [](const QString& path) {
        return QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                           QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    };
    // An empty permission set is also what a missing file would give. The owner's read bit,
    // checked last, rules that out for the file.
    EXPECT_EQ(others(store.fileName()), QFileDevice::Permissions());
    EXPECT_EQ(others(QFileInfo(store.fileName()).absolutePath()), QFileDevice::Permissions());
    EXPECT_TRUE(QFile::permissions(store.fileName()).testFlag(QFileDevice::ReadOwner));
}

TEST(KeyValueStore, TheUsersFileIsTheNativeConfFile)
{
    vesper::test::TemporaryHome home;
    EXPECT_TRUE(SettingsStore().fileName().endsWith(QStringLiteral("/.config/Vesper/Vesperan.conf")));
}

TEST(KeyValueStore, AWriteThatCannotReachTheDiskFailsAndStoresNothing)
{
    QTemporaryDir directory;
    // A file where the settings folder should be: nothing can be written below it.
    QFile blocker(directory.filePath(QStringLiteral("Vesper")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsStore store(directory.filePath(QStringLiteral("Vesper/Vesperan.conf")));
    const std::optional<QString> failure = store.setString(QStringLiteral("k"), QStringLiteral("v"));
    // The message is dereferenced on the next line, so the test must stop here if there is none.
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());
    // The rejected value must not linger in memory either, or the store would answer with
    // something that a restart loses.
    EXPECT_FALSE(store.string(QStringLiteral("k")).has_value());
}

TEST(KeyValueStore, AnUnreadableFileIsCopiedAsideBeforeTheFirstWriteAndSaidOnce)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("Vesperan.conf"));
    // The quoted value is never closed and the last line has no equal sign, so the text cannot be
    // read completely.
    const QByteArray garbled =
        "[General]\nvesper.blocking-state.v2=\"{\\\"appGroups\\\"\n\x01\x02 garbage without a key\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbled);
    }
    SettingsStore store(path);
    // Reading alone leaves the folder as it was.
    EXPECT_FALSE(store.takeUnreadableFileNotice().has_value());
    // Hidden entries are listed too, so a lock file or a dotted temporary file would show up as
    // well as a copy.
    EXPECT_EQ(QDir(directory.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Vesperan.conf")});
    // This first write is what sets off the copy. It has to succeed despite the damaged file, and
    // only then is there a notice to take.
    ASSERT_EQ(store.setString(QStringLiteral("k"), QStringLiteral("v")), std::nullopt);
    const std::optional<QString> notice = store.takeUnreadableFileNotice();
    ASSERT_TRUE(notice.has_value());
    // Taking the notice empties it, so a caller that asks again does not report the same copy
    // twice.
    EXPECT_FALSE(store.takeUnreadableFileNotice().has_value());

    const QStringList copies = QDir(directory.path()).entryList({QStringLiteral("Vesperan.conf.unreadable-*")});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(notice->contains(copies.first()));
    QFile copy(directory.filePath(copies.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy is compared byte for byte with the text from before the write, so one made after
    // the rewrite would not pass.
    EXPECT_EQ(copy.readAll(), garbled);

    // A clean file says nothing.
    SettingsStore clean(directory.filePath(QStringLiteral("clean.conf")));
    clean.setString(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(SettingsStore(directory.filePath(QStringLiteral("clean.conf"))).takeUnreadableFileNotice());
}

// Each start of the running instance repairs what it read: one copy of a text that could not be read, however many
// starts read it, and a file that reads cleanly after; a text garbled anew gets a copy of its own.
TEST(KeyValueStore, RepairingAnUnreadableFileKeepsOneCopyOfEachTextAndLeavesAFileThatReadsCleanly)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("Vesperan.conf"));
    const QString key = QStringLiteral("vesper.nsfw-usage-label.v1");
    const QByteArray firstText = "[General]\nvesper.nsfw-usage-label.v1=private\n\x01\x02 garbage without a key\n";
    writeFile(path, firstText, 0600);
    // Lists the folder anew at each call, so the counts below follow what the stores do in
    // between.
    const auto copies = [&] {
        return QDir(directory.path()).entryList({QStringLiteral("Vesperan.conf.unreadable-*")}, QDir::Files);
    };
    const auto fileText = [](const QString& file) {
        QFile opened(file);
        return opened.open(QIODevice::ReadOnly) ? opened.readAll() : QByteArray();
    };

    QStringList notices;
    // Only the first round meets the garbled text. The second and third open the file that round
    // repaired, so the notices gathered over all three must still come to one.
    for (int start = 0; start < 3; ++start) {
        SettingsStore store(path);
        const std::optional<quint64> revision = store.revision();
        store.repairUnreadableFile();
        // The same values as read: what was decoded ahead of the repair still stands for them.
        EXPECT_EQ(store.revision(), revision);
        EXPECT_EQ(store.string(key), QStringLiteral("private"));
        if (const std::optional<QString> notice = store.takeUnreadableFileNotice())
            notices.append(*notice);
        // Repaired once, the file is left as it is.
        const QByteArray repaired = fileText(path);
        // A second repair in the same store must not change a byte, so repairing is harmless to
        // repeat.
        store.repairUnreadableFile();
        EXPECT_EQ(fileText(path), repaired);
    }
    ASSERT_EQ(copies().size(), 1);
    const QString copy = directory.filePath(copies().first());
    EXPECT_EQ(fileText(copy), firstText);
    EXPECT_EQ(modeOf(copy), mode_t(0600));
    EXPECT_EQ(notices,
              QStringList{QStringLiteral("The settings file could not be read completely; a copy was kept at ") + copy +
                          u'.'});
    EXPECT_TRUE(isReadableSettingsText(fileText(path))) << fileText(path).constData();
    const std::optional<QJsonObject> read = settingsReadInNewProcess(path, {key});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->value(key), QStringLiteral("private"));

    // A copy made while the file could not be repaired serves the next start too.
    const QByteArray secondText = fileText(path) + "more garbage\n";
    writeFile(path, secondText, 0600);
    // The name only has to match the pattern for copies, as the store finds an existing copy by
    // its contents. With this one there, the repair adds none and gives no notice, and the count
    // is 2: the first text's copy and this one.
    writeFile(copy + QStringLiteral("-earlier"), secondText, 0600);
    SettingsStore again(path);
    again.repairUnreadableFile();
    EXPECT_FALSE(again.takeUnreadableFileNotice().has_value());
    EXPECT_EQ(copies().size(), 2);
    EXPECT_TRUE(isReadableSettingsText(fileText(path)));

    // Garbled anew, with a text no copy holds: a copy of its own.
    const QByteArray thirdText = fileText(path) + "\x03 other garbage\n";
    writeFile(path, thirdText, 0600);
    SettingsStore garbledAnew(path);
    garbledAnew.repairUnreadableFile();
    EXPECT_TRUE(garbledAnew.takeUnreadableFileNotice().has_value());
    // One copy for each of the three texts. The third was built on the file as repaired, so
    // neither earlier copy holds it.
    ASSERT_EQ(copies().size(), 3);
    EXPECT_TRUE(isReadableSettingsText(fileText(path)));
}

// A start killed while it kept its copy leaves the copy's temporary file beside the settings, whole, in part or
// empty, and the settings file as it was: the next start takes that for no copy. It keeps a real one and says so,
// the temporary one goes, and the start after says nothing more.
TEST(KeyValueStore, ACopyAKilledStartLeftUnfinishedIsNoCopy)
{
    const QByteArray garbled = "[General]\nvesper.nsfw-usage-label.v1=private\n\x01\x02 garbage without a key\n";
    // The leftovers range from the full text to nothing. The full one is the telling case: its
    // contents equal the settings file, so a search by contents alone would take it for a finished
    // copy and keep no real one.
    const struct
    {
        const char* killed;
        QByteArray leftover;
    } cases[] = {
        {"before the rename", garbled},
        {"while writing", garbled.left(garbled.size() / 2)},
        {"before a byte was written", QByteArray()},
    };
    const auto fileText = [](const QString& file) {
        QFile opened(file);
        return opened.open(QIODevice::ReadOnly) ? opened.readAll() : QByteArray();
    };
    for (const auto& [killed, leftover] : cases) {
        SCOPED_TRACE(killed);
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("Vesperan.conf"));
        writeFile(path, garbled, 0600);
        // Named as the atomic write names the temporary file beside the copy it makes.
        writeFile(path + QStringLiteral(".unreadable-20261218-081502.3w5e11264sgsf.tmp"), leftover, 0600);
        // The pattern matches the leftover temporary file too. One entry after the repair
        // therefore means both that the leftover went and that a real copy came; if the leftover
        // had stayed beside it there would be two.
        const auto copies = [&] {
            return QDir(directory.path()).entryList({QStringLiteral("Vesperan.conf.unreadable-*")}, QDir::Files);
        };

        SettingsStore store(path);
        store.repairUnreadableFile();
        ASSERT_EQ(copies().size(), 1) << copies().join(u' ').toStdString();
        const QString copy = directory.filePath(copies().first());
        EXPECT_FALSE(copy.endsWith(QStringLiteral(".tmp"))) << copy.toStdString();
        EXPECT_EQ(fileText(copy), garbled);
        EXPECT_EQ(modeOf(copy), mode_t(0600));
        EXPECT_EQ(store.takeUnreadableFileNotice().value_or(QString()).toStdString(),
                  ("The settings file could not be read completely; a copy was kept at " + copy + u'.').toStdString());
        EXPECT_TRUE(isReadableSettingsText(fileText(path))) << fileText(path).constData();

        // Stands for the start after: the file now reads cleanly, so this repair makes no copy,
        // gives no notice and leaves the kept one under the same name.
        SettingsStore next(path);
        next.repairUnreadableFile();
        EXPECT_FALSE(next.takeUnreadableFileNotice().has_value());
        EXPECT_EQ(copies(), QStringList{QFileInfo(copy).fileName()});
    }
}

TEST(KeyValueStore, CarriesAnEarlierIniFileOverOnce)
{
    QTemporaryDir directory;
    {
        // QSettings writes its changes out when it is destroyed, so the scope has to end before
        // the store looks for the file.
        QSettings earlier(directory.filePath(QStringLiteral("Vesperan.ini")), QSettings::IniFormat);
        earlier.setValue(QStringLiteral("vesper.nsfw-usage-label.v1"), QStringLiteral("private"));
    }
    const QString path = directory.filePath(QStringLiteral("Vesperan.conf"));
    SettingsStore store(path);
    EXPECT_EQ(store.string(QStringLiteral("vesper.nsfw-usage-label.v1")), QStringLiteral("private"));
    // Nothing was written through the store, so the native file exists only because opening or
    // reading the store carried the values over.
    EXPECT_TRUE(QFile::exists(path));
    // Once there, the native file wins over what the earlier one says later.
    {
        QSettings earlier(directory.filePath(QStringLiteral("Vesperan.ini")), QSettings::IniFormat);
        earlier.setValue(QStringLiteral("vesper.nsfw-usage-label.v1"), QStringLiteral("changed"));
    }
    EXPECT_EQ(SettingsStore(path).string(QStringLiteral("vesper.nsfw-usage-label.v1")), QStringLiteral("private"));
}

TEST(KeyValueStore, ReadableTextIsCommentsSectionsAndKeyValueLines)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        bool readable;
    };
    // What counts is whether a line has a key before its first equal sign. In x="a=b" the key is x
    // and the second sign belongs to the value, while =v leaves nothing before the sign. Blank
    // lines and a wholly empty text are readable.
    const Case cases[] = {
        {"empty", "", true},
        {"sections, keys and blank lines", "[General]\nk=v\n\n[Other]\nx=\"a=b\"\n", true},
        {"comments", "; note\n# another\nk=v\n", true},
        {"a line without a key", "[General]\njust words\n", false},
        {"a line that starts with =", "=v\n", false},
        {"an unclosed section", "[General\nk=v\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isReadableSettingsText(c.text), c.readable) << c.name;
}

TEST(KeyValueStore, ItsRevisionChangesWithWhatItHoldsAndNoOtherStoreHadIt)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // A file where the second store's folder should be: its writes fail.
    QFile blocker(directory.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsStore file(directory.filePath(QStringLiteral("Vesper/Vesperan.conf")));
    SettingsStore unwritable(directory.filePath(QStringLiteral("blocked/Vesperan.conf")));
    doubles::InMemoryKeyValueStore memory;
    doubles::InMemoryKeyValueStore failing;
    failing.writeFailure = QStringLiteral("disk full");
    struct Case
    {
        const char* name;
        // A reference, so one loop runs over both kinds of store, and a const Case can still be
        // written through. The stores are declared before the table and outlive it.
        KeyValueStore& store;
        bool writesSucceed;
    };
    const Case cases[] = {{"settings file", file, true},
                          {"settings file that cannot be written", unwritable, false},
                          {"in memory", memory, true},
                          {"in memory, failing", failing, false}};
    // Collects revisions across all four stores, because a number must not turn up in a second
    // store any more than twice in one.
    QSet<quint64> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<quint64> first = c.store.revision();
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(seen.contains(*first)) << "another store had it";
        seen.insert(*first);
        const QString key = QStringLiteral("k");
        c.store.setString(key, QStringLiteral("v"));
        c.store.string(key);
        // Removing a key that is not there changes nothing, so it must not move the revision of a
        // store whose write has failed as well.
        c.store.remove(QStringLiteral("missing"));
        if (!c.writesSucceed) {
            // A failed write followed by a removal of nothing leaves the contents as they were, so
            // anything decoded under the first revision still holds.
            EXPECT_EQ(c.store.revision(), first) << "nothing it holds changed";
            continue;
        }
        const std::optional<quint64> written = c.store.revision();
        ASSERT_TRUE(written.has_value());
        EXPECT_FALSE(seen.contains(*written));
        seen.insert(*written);
        c.store.remove(key);
        EXPECT_NE(c.store.revision(), written);
        // The store is empty again, as it was at the start, yet it must not go back to its first
        // revision: a reader comparing numbers could not tell that anything had happened between.
        // If there were no revision, the fallback is one already seen, so the check fails instead
        // of passing by accident.
        EXPECT_FALSE(seen.contains(c.store.revision().value_or(*first)));
    }
}

TEST(KeyValueStore, AFailingWriteStoresNothing)
{
    doubles::InMemoryKeyValueStore store;
    store.writeFailure = QStringLiteral("disk full");
    // The double hands back the configured message unchanged, so a test can recognise its own
    // failure text further up.
    EXPECT_EQ(store.setString(QStringLiteral("k"), QStringLiteral("v")), QStringLiteral("disk full"));
    EXPECT_FALSE(store.contains(QStringLiteral("k")));
}

TEST(KeyValueStore, EachWriteIsJudgedByItsOwnResultAndANewProcessReadsEveryWriteThatSucceeded)
{
    QTemporaryDir directory;
    // A file where the settings folder should be: nothing can be written below it, not even by root.
    const QString blocker = directory.filePath(QStringLiteral("Vesper"));
    writeFile(blocker, "", 0644);
    const QString path = directory.filePath(QStringLiteral("Vesper/Vesperan.conf"));
    {
        SettingsStore store(path);
        // The failure has to come first: the writes after it go through the same store, which
        // shows that an earlier error is not reported again for them.
        ASSERT_TRUE(store.setString(QStringLiteral("first"), QStringLiteral("lost")).has_value());
        EXPECT_FALSE(store.contains(QStringLiteral("first")));

        // The folder can be made now: the failure before does not hold back what follows.
        ASSERT_TRUE(QFile::remove(blocker));
        EXPECT_EQ(store.setString(QStringLiteral("second"), QStringLiteral("kept")), std::nullopt);
        EXPECT_EQ(store.setString(QStringLiteral("third"), QStringLiteral("kept too")), std::nullopt);
        EXPECT_EQ(store.string(QStringLiteral("second")), QStringLiteral("kept"));
        EXPECT_EQ(store.string(QStringLiteral("third")), QStringLiteral("kept too"));
    }
    const std::optional<QJsonObject> read =
        settingsReadInNewProcess(path, {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")});
    ASSERT_TRUE(read.has_value());
    // The whole object is compared, not just the two kept values, so a "first" that reached the
    // file late, along with a later write, would be found here.
    EXPECT_EQ(*read, (QJsonObject{{QStringLiteral("second"), QStringLiteral("kept")},
                                  {QStringLiteral("third"), QStringLiteral("kept too")}}));
    EXPECT_EQ(modeOf(path), mode_t(0600));
}

TEST(KeyValueStore, AfterAnUnreadableFileEveryWriteIsSavedOwnerOnlyAndReadInANewProcess)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        /// A value of the file that reads cleanly, and must survive the rewrite.
        std::optional<QString> kept;
    };
    // The text has a zero byte in second place. Built from the pointer alone, the byte array would
    // end after one byte, hence the explicit length below, which is the array's size less the
    // closing zero.
    static constexpr char kGarbage[] = "\x7f\x00\xff\xfe PK\x03\x04 no settings at all\n\x01\x02";
    const Case cases[] = {
        {"garbage", QByteArray(kGarbage, sizeof kGarbage - 1), std::nullopt},
        {"one garbled line",
         "[General]\nvesper.nsfw-usage-label.v1=private\n\x01\x02 garbage without a key\nlast=one\n",
         QStringLiteral("private")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("Vesperan.conf"));
        // The file starts out readable by group and others, so 0600 after the writes shows that
        // the rewrite narrows the mode and does not keep the old one.
        writeFile(path, c.text, 0644);
        {
            SettingsStore store(path);
            EXPECT_EQ(store.setString(QStringLiteral("a"), QStringLiteral("one")), std::nullopt);
            EXPECT_TRUE(store.takeUnreadableFileNotice().has_value());
            EXPECT_FALSE(store.takeUnreadableFileNotice().has_value());
            EXPECT_EQ(store.setString(QStringLiteral("b"), QStringLiteral("two")), std::nullopt);
            EXPECT_EQ(modeOf(path), mode_t(0600));
        }
        const QStringList copies = QDir(directory.path()).entryList({QStringLiteral("Vesperan.conf.unreadable-*")});
        // Two writes were made, but only the first met the unreadable text, so there is one copy.
        ASSERT_EQ(copies.size(), 1);
        // The copy holds the same private values as the settings, so it must not inherit the 0644
        // of the file it was made from.
        EXPECT_EQ(modeOf(directory.filePath(copies.first())), mode_t(0600));

        const std::optional<QJsonObject> read = settingsReadInNewProcess(
            path, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("vesper.nsfw-usage-label.v1")});
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->value(QStringLiteral("a")), QStringLiteral("one"));
        EXPECT_EQ(read->value(QStringLiteral("b")), QStringLiteral("two"));
        if (c.kept) {
            EXPECT_EQ(read->value(QStringLiteral("vesper.nsfw-usage-label.v1")), *c.kept);
        }
    }
}

TEST(KeyValueStore, TextsOfEveryKindReadBackInANewProcessAsWritten)
{
    // Each text has something the file format could mistake. A leading @ marks typed values in
    // QSettings, outer spaces are lost without quotes, and a slash in a key makes a group. The
    // delete character followed by F matters because \x7f and then a plain F could be read as one
    // longer hexadecimal escape.
    const QMap<QString, QString> values = {
        {QStringLiteral("vesper.blocking-state.v2"),
         QStringLiteral(R"({"appGroups":[{"name":"a \"quoted\" b\\c","sites":["x.com","y.org"]}],"n":1.5e3})")},
        {QStringLiteral("separators"), QStringLiteral("a,b;c=d # not a comment")},
        {QStringLiteral("spaces"), QStringLiteral("  padded  ")},
        {QStringLiteral("lines"), QStringLiteral("one\ntwo\r\n\tthree\n1a")},
        {QStringLiteral("typed"), QStringLiteral("@Variant(\\0\\0\\0\\x7f)")},
        {QStringLiteral("at"), QStringLiteral("@home")},
        {QStringLiteral("non-ASCII"), QStringLiteral("Grüße, 日本語 and \U0001F600 1f")},
        {QStringLiteral("control"), QString(QChar(0)) + QStringLiteral("1") + QChar(0x7F) + QStringLiteral("F")},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("group/key with space%"), QStringLiteral("nested")},
        {QStringLiteral("General"), QStringLiteral("root")},
    };
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("Vesperan.conf"));
    {
        SettingsStore store(path);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ASSERT_EQ(store.setString(it.key(), it.value()), std::nullopt) << it.key().toStdString();
    }
    const std::optional<QJsonObject> read = settingsReadInNewProcess(path, values.keys());
    ASSERT_TRUE(read.has_value());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        EXPECT_EQ(read->value(it.key()).toString(), it.value()) << it.key().toStdString();
    // A missing key also turns into an empty string, which would pass for the "empty" value above.
    // Comparing the sizes, 11 on both sides, makes sure that each key is really there.
    EXPECT_EQ(read->size(), values.size());
    // The store must find its own output readable, even with control characters and line breaks in
    // the values; otherwise the next start would set a copy aside for nothing.
    EXPECT_FALSE(SettingsStore(path).takeUnreadableFileNotice().has_value());
}

// Long values (the rules are one of half a megabyte) are escaped by the store itself; the file must be the one
// QSettings writes, byte for byte, for every kind of text.
TEST(KeyValueStore, WritesTheFileQSettingsWritesForTextsOfEveryKindAndLength)
{
    // Repeats a piece until it is longer than 2048 characters, whatever its length. For "a;b" that
    // is 2048 / 3 + 1 = 683 times, or 2049 characters.
    const auto longText = [](const QString& piece) { return piece.repeated(2048 / piece.size() + 1); };
    const QList<std::pair<const char*, QString>> cases = {
        {"JSON", longText(QStringLiteral(R"({"name":"a \"quoted\" b\\c","n":1.5e3},)"))},
        {"letters only", longText(QStringLiteral("abcdefXYZ0123456789 "))},
        {"leading space", QStringLiteral(" ") + longText(QStringLiteral("word "))},
        {"trailing space", longText(QStringLiteral(" word"))},
        {"semicolons", longText(QStringLiteral("a;b"))},
        {"commas", longText(QStringLiteral("a,b"))},
        {"equal signs", longText(QStringLiteral("c=d"))},
        {"non-ASCII", longText(QStringLiteral("Grüße, 日本語 and \U0001F600 1f "))},
        {"lone surrogate", longText(QStringLiteral("x")) + QChar(0xD800) + QStringLiteral("ab")},
        {"control characters", longText(QStringLiteral("one\ntwo\r\n\tthree\n1a"))},
        {"delete", longText(QStringLiteral("a")) + QChar(0x7F) + QStringLiteral("Fe")},
        {"nul", longText(QStringLiteral("a")) + QChar(0) + QStringLiteral("1")},
        {"at", QStringLiteral("@") + longText(QStringLiteral("home"))},
        {"typed", QStringLiteral("@Variant(") + longText(QStringLiteral("\\0\\x7f"))},
        {"stand-in's look", longText(QStringLiteral("VesperStandIn0x7Kq3Zw "))},
        {"short", QStringLiteral("a \"b\", c")},
    };
    // Gives the expected text. The inner scope ends before the file is read, because QSettings
    // writes when it is destroyed. The checks in both lambdas are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    const auto qsettingsText = [](const QMap<QString, QString>& values) {
        QTemporaryDir scratch;
        const QString path = scratch.filePath(QStringLiteral("expected.conf"));
        {
            QSettings settings(path, QSettings::NativeFormat);
            // The detour through UTF-8 changes only text that UTF-8 cannot carry, such as the lone
            // surrogate. Without it QSettings would be given a value that the store, holding
            // UTF-8, no longer has.
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                settings.setValue(it.key(), QString::fromUtf8(it.value().toUtf8()));
        }
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    // Reads the file while the store is still open, and after one write per key, so the result of
    // many single rewrites must equal what QSettings writes in one go.
    const auto storeText = [](const QMap<QString, QString>& values) {
        QTemporaryDir scratch;
        const QString path = scratch.filePath(QStringLiteral("Vesperan.conf"));
        SettingsStore store(path);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            EXPECT_EQ(store.setString(it.key(), it.value()), std::nullopt);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    QMap<QString, QString> all;
    for (const auto& [name, value] : cases) {
        // Beside a short value, and beside a short value that holds a stand-in's text.
        for (const QString& other : {QStringLiteral("x"), QStringLiteral("VesperStandIn0x7Kq3Zw")}) {
            const QMap<QString, QString> values = {{QStringLiteral("vesper.blocking-state.v2"), value},
                                                   {QStringLiteral("other"), other}};
            EXPECT_EQ(storeText(values), qsettingsText(values)) << name << " beside " << other.toStdString();
        }
        all.insert(QString::fromLatin1(name), value);
    }
    // Puts the 16 values into one file, so many long ones have to be escaped side by side. The
    // case names serve as keys, and their spaces and the apostrophe test the escaping of keys as
    // well.
    EXPECT_EQ(storeText(all), qsettingsText(all));
}

// QSettings keeps every file it opened for the life of the process, values and all: the rules, a value of up to a
// megabyte written again at each change, must not stay behind in it copy after copy.
TEST(KeyValueStore, HoldsItsValuesOnceWhateverItReadAndWroteBefore)
{
    vesper::test::TemporaryHome home;
    const QString key = QStringLiteral("vesper.blocking-state.v2");
    constexpr qsizetype kLength = 500'000;
    // Each round has a letter of its own, from a for 0 to m for 12, so the final read can tell the
    // last value from an earlier one.
    const auto value = [](int round) { return QString(kLength, QChar(u'a' + round)); };
    // Writes once before the measurement, so that what is allocated a single time, on first use,
    // falls into the baseline and not into the difference.
    ASSERT_EQ(SettingsStore().setString(key, value(0)), std::nullopt);
    const std::size_t before = heapInUse();
    SettingsStore store;
    for (int round = 1; round <= 12; ++round)
        ASSERT_EQ(store.setString(key, value(round)), std::nullopt);
    // The strings made for this comparison are gone by the end of the statement, so they do not
    // count in the measurement that follows.
    EXPECT_EQ(store.string(key), value(12));
    // The one value it holds, as UTF-8 and with room to spare, and nothing of the file's text or of the twelve
    // values before it (a megabyte each as QSettings keeps them).
    EXPECT_LT(heapInUse() - before, std::size_t(2 * kLength));
}

// Long values are held compressed: each reads back as written, from the store that wrote it after later writes of
// other keys, and from the file in a new store and in a new process.
TEST(KeyValueStore, LongValuesReadBackAsWrittenAfterOtherWrites)
{
    QString json;
    for (int i = 0; i < 3000; ++i)
        json += QStringLiteral(R"({"name":"group %1","apps":["a \"b\"","c\\d"]},)").arg(i);
    QString random;
    // Scatters characters without chance, so each run has the same text. The offsets go 0, 7919,
    // 15838, then 23757 - 20000 = 3757, and do not repeat within 6000 steps. They stay below
    // 20000, so the characters run from 0x4E00 to at most 0x9C1F, clear of the surrogates. Unlike
    // the JSON above, this has little repetition to compress.
    for (int i = 0; i < 6000; ++i)
        random += QChar(char16_t(0x4E00 + (i * 7919) % 20000));
    const QMap<QString, QString> values = {
        {QStringLiteral("vesper.blocking-state.v2"), json},
        {QStringLiteral("scattered"), random},
        {QStringLiteral("non-ASCII"), QStringLiteral("Grüße, 日本語 and \U0001F600 ").repeated(400)},
        {QStringLiteral("short"), QStringLiteral("x")},
    };
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("Vesperan.conf"));
    {
        SettingsStore store(path);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            ASSERT_EQ(store.setString(it.key(), it.value()), std::nullopt) << it.key().toStdString();
            EXPECT_EQ(store.string(it.key()), it.value()) << it.key().toStdString();
        }
        // Reads all of them again after the last write, since a later write of another key could
        // have disturbed a value that read back well at first.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            EXPECT_EQ(store.string(it.key()), it.value()) << it.key().toStdString();
    }
    SettingsStore reopened(path);
    // This write makes the store put out again the long values that it only loaded from the file.
    // The new process below therefore reads their second writing, not the first.
    ASSERT_EQ(reopened.setString(QStringLiteral("later"), QStringLiteral("y")), std::nullopt);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        EXPECT_EQ(reopened.string(it.key()), it.value()) << it.key().toStdString();
    const std::optional<QJsonObject> read = settingsReadInNewProcess(path, values.keys());
    ASSERT_TRUE(read.has_value());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        EXPECT_EQ(read->value(it.key()).toString(), it.value()) << it.key().toStdString();
}

// The store reads long values that it wrote itself in one pass of its own, and leaves everything else to QSettings:
// whatever the file, every value must come out as QSettings reads it, through either way of reading the store.
TEST(KeyValueStore, ReadsEveryFileAsQSettingsReadsIt)
{
    const QByteArray json = QByteArray(R"({"name":"a \"quoted\" b\\c","n":1.5e3},)").repeated(60);
    // Backslashes have to be doubled before the quotes are escaped; the other way round, the
    // backslashes added for the quotes would be doubled too. A backslash and a quote in the JSON
    // first become two backslashes and a quote, then three backslashes and a quote.
    const QByteArray escapedJson = "\"" + QByteArray(json).replace("\\", "\\\\").replace("\"", "\\\"") + "\"";
    const QByteArray letters = QByteArray("abcdefXYZ0123456789").repeated(80);
    const QByteArray key = "vesper.blocking-state.v2=";
    // The first case is the shape the store writes; the others depart from it in quoting, line
    // ends, sections, keys or encoding, some by very little. The long values lie well above a
    // thousand bytes. What is right is not written down here, even for malformed text: it is
    // whatever QSettings makes of the same bytes.
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"as written", "[General]\n" + key + escapedJson + "\nother=x\n"},
        {"letters, no final newline", "[General]\n" + key + letters},
        {"two long values", key + escapedJson + "\nsecond=" + letters + "\n"},
        {"in a group", "[Group]\n" + key + escapedJson + "\n"},
        {"needless quotes", key + "\"" + letters + "\"\n"},
        {"missing quotes", key + QByteArray(json).replace("\\", "\\\\").replace("\"", "\\\"") + "\n"},
        {"trailing spaces", key + letters + "   \n"},
        {"spaces around the sign", "vesper.blocking-state.v2 = " + escapedJson + "\n"},
        {"other escapes", key + letters + "\\n\\t\\x41" + letters + "\n"},
        {"bare quote", key + letters + "\"" + letters + "\n"},
        {"unclosed quote", key + "\"" + letters + "\nother=x\n"},
        {"after an unclosed quote", "first=\"x\n" + key + escapedJson + "\nother=y\n"},
        {"after a continued line", "first=x\\\n" + key + escapedJson + "\n"},
        {"after a key without value", "first\\\n" + key + escapedJson + "\n"},
        {"CRLF", "[General]\r\n" + key + escapedJson + "\r\nother=x\r\n"},
        {"the same key twice", key + escapedJson + "\n" + key + letters + "\n"},
        {"a stand-in's text elsewhere", key + escapedJson + "\nother=VesperStandIn0x7Kq3Zw\n"},
        {"a stand-in's text inside", key + letters + "VesperStandIn0x7Kq3Zw\n"},
        {"commas", key + QByteArray("a,b").repeated(600) + "\n"},
        {"typed", key + "@String(" + letters + ")\n"},
        {"not UTF-8", key + letters + "\xff\xfe" + letters + "\n"},
        {"non-ASCII", key +
                          QByteArray("Gr\xc3\xbc\xc3\x9f"
                                     "e ")
                              .repeated(300) +
                          "x\n"},
        {"escaped key", "my%20key=" + letters + "\n"},
        {"key with space", "my key=" + letters + "\n"},
        {"comment", ";" + key + letters + "\n" + key + "short\n"},
        {"section without end", "[General\n" + key + escapedJson + "\n"},
    };
    for (const auto& [name, text] : cases) {
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("Vesperan.conf"));
        const QString reference = directory.filePath(QStringLiteral("reference.conf"));
        writeFile(path, text, 0600);
        // QSettings reads a twin under another path, because it shares what it knows of a file
        // within the process. On one path, the store and the reference could answer from the same
        // cached contents.
        writeFile(reference, text, 0600);
        QMap<QString, QString> expected;
        {
            const QSettings settings(reference, QSettings::NativeFormat);
            for (const QString& each : settings.allKeys())
                expected.insert(each, settings.value(each).toString());
        }
        // With no keys the loops below would check nothing and the case would pass unnoticed.
        ASSERT_FALSE(expected.isEmpty()) << name;
        for (const QString& each : expected.keys()) {
            // A new store for each key, so each value is read from the file afresh and not after
            // another read has prepared the way.
            const SettingsStore store(path);
            EXPECT_EQ(store.string(each), expected.value(each)) << name << ": " << each.toStdString();
            std::optional<QByteArray> utf8Read;
            // The other way of reading: the constructor hands out the UTF-8 of one chosen key
            // through its last argument. The store it leaves behind must still give the same value
            // by the ordinary call.
            const SettingsStore reading(path, each, utf8Read);
            EXPECT_EQ(utf8Read, expected.value(each).toUtf8()) << name << ": " << each.toStdString();
            EXPECT_EQ(reading.string(each), expected.value(each)) << name << ": " << each.toStdString();
        }
        // Stays empty when the key is not in the file, so a caller can tell a missing value from
        // an empty one.
        std::optional<QByteArray> absent;
        const SettingsStore reading(path, QStringLiteral("absent"), absent);
        EXPECT_FALSE(absent.has_value()) << name;
        EXPECT_FALSE(reading.contains(QStringLiteral("absent"))) << name;
        // Opening the store for one key, here even one that does not exist, must not hide the
        // others.
        for (const QString& each : expected.keys())
            EXPECT_TRUE(reading.contains(each)) << name << ": " << each.toStdString();
    }
}
