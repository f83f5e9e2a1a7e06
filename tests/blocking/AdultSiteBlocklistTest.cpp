/*
 * Checks the blocklist of hashed domains, from raw file bytes up to host lookups. The fixture
 * tests write list bytes into a temporary directory and open a fresh AdultSiteBlocklist on the
 * path, because an instance attempts its load once and keeps the result. contains() triggers that
 * load, while containsHash() answers from what is already loaded, so tests that probe hashes call
 * loadIfNeeded() first. Later tests go the other way, from source text through
 * adultListDomainsFromText() and adultListFileData() to the same file layout, and finally compare
 * the shipped source with the built list.
 */
#include "blocking/websites/AdultSiteBlocklist.h"

#include "blocking/websites/AdultSiteListSource.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace vesper {
namespace {

// Compared in full with loadFailureMessage(), so a changed wording fails the test. The version
// messages are spelled out in their own cases because they carry the number that was read.
const QString kEmpty = QStringLiteral("Adult site list is empty.");
const QString kTruncated = QStringLiteral("Adult site list is truncated.");
const QString kUnexpectedFormat = QStringLiteral("Adult site list has an unexpected format.");
const QString kInvalidCount = QStringLiteral("Adult site list has an invalid entry count.");

/// A file header with the given magic, version and entry count, followed by the given raw entries.
QByteArray listBytes(quint64 count, const QList<quint64>& entries = {}, quint32 version = 1,
                     const QByteArray& magic = QByteArrayLiteral("VPAD"))
{
    // The magic must be four bytes long: the version is written right behind it at offset 4, the
    // count at 8 and the first entry at 16. The count is not derived from the entries, which lets
    // a test declare more of them than the file holds.
    QByteArray bytes = magic;
    // resize() leaves the added bytes uninitialised, and the writes below fill all of them. Three
    // entries give 16 + 8 * 3 = 40 bytes.
    bytes.resize(16 + 8 * entries.size());
    qToLittleEndian<quint32>(version, bytes.data() + 4);
    qToLittleEndian<quint64>(count, bytes.data() + 8);
    for (qsizetype i = 0; i < entries.size(); ++i)
        qToLittleEndian<quint64>(entries.at(i), bytes.data() + 16 + 8 * i);
    return bytes;
}

/// A well-formed list of exactly these domains' hashes.
QByteArray listOf(const QStringList& domains)
{
    QList<quint64> hashes;
    for (const QString& domain : domains)
        hashes.append(AdultSiteBlocklist::fnv1a64(domain.toUtf8()));
    // The lookup needs ascending unsigned numbers, and the order of the domains says nothing about
    // the order of their hashes. Domains are hashed as given, so callers pass them already lower
    // case and without stray dots.
    std::ranges::sort(hashes);
    return listBytes(hashes.size(), hashes);
}

class AdultSiteBlocklistTest : public ::testing::Test
{
protected:
    // Writing under a name already used replaces that file, so a test that keeps several lists in
    // scope passes distinct names.
    QString writeFile(const QByteArray& bytes, const QString& name = QStringLiteral("adult-domains.bin"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        // The local QFile closes and flushes as the function returns, before a caller can hand the
        // path to a list.
        return path;
    }

    // Created with the fixture, hence new for each test, and removed with its contents when the
    // fixture is destroyed.
    QTemporaryDir dir;
};

// The cases also pin the order of some checks. The 13-byte text is reported as a wrong format
// although it is shorter than a header, while the two bytes VP agree with the magic as far as they
// go and count as truncated. A count out of range is reported as such even though the file is also
// too short for it.
TEST_F(AdultSiteBlocklistTest, ChecksTheFileBeforeUsingIt)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        std::optional<QString> failure; // nothing: the list loads
        qint64 hashCount;
    };
    const QByteArray threeEntries = listBytes(3, {1, 2, 3});
    // A list needs 16 + 8 * count bytes. The largest accepted count, 0x0FFFFFFFFFFFFFFD, needs
    // 0x7FFFFFFFFFFFFFF8, which still fits a signed 64-bit size; one more needs
    // 0x8000000000000000, which does not. With all bits set the arithmetic wraps around to 8
    // bytes, less than the 24 bytes of that file, so a size check alone would accept it.
    const Case cases[] = {
        {"empty file", QByteArray(), kEmpty, 0},
        {"15 bytes", listBytes(3).left(15), kTruncated, 0},
        {"header only", listBytes(1), kTruncated, 0},
        {"two bytes of the header", QByteArrayLiteral("VP"), kTruncated, 0},
        {"a short text", QByteArrayLiteral("porn.example\n"), kUnexpectedFormat, 0},
        {"wrong magic", listBytes(1, {}, 1, QByteArrayLiteral("VPAX")), kUnexpectedFormat, 0},
        {"the source text instead of the list", QByteArrayLiteral("0.0.0.0 adult.example\n0.0.0.0 other.example\n"),
         kUnexpectedFormat, 0},
        {"version 2", listBytes(1, {7}, 2), QStringLiteral("Adult site list version 2 is not supported."), 0},
        {"version 0", listBytes(1, {7}, 0), QStringLiteral("Adult site list version 0 is not supported."), 0},
        {"count 0", listBytes(0, {7}), kInvalidCount, 0},
        {"count above the largest", listBytes(0x0FFFFFFFFFFFFFFEull, {7}), kInvalidCount, 0},
        {"count whose table size wraps around", listBytes(0xFFFFFFFFFFFFFFFFull, {7}), kInvalidCount, 0},
        {"largest count, short file", listBytes(0x0FFFFFFFFFFFFFFDull, {7}), kTruncated, 0},
        {"count 3 in 39 bytes", threeEntries.left(39), kTruncated, 0},
        {"count 3 in 40 bytes", threeEntries, std::nullopt, 3},
        {"bytes after the table", threeEntries + QByteArray(5, 'x'), std::nullopt, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdultSiteBlocklist list(writeFile(c.bytes, QString::fromLatin1(c.name)));
        list.loadIfNeeded();
        EXPECT_EQ(list.loadFailureMessage(), c.failure);
        EXPECT_EQ(list.hashCount(), c.hashCount);
        // Hash 3 is in both lists that load, so this shows that entries can be found after a
        // success and that nothing is found after a failure.
        EXPECT_EQ(list.containsHash(3), c.hashCount > 0);
    }
}

TEST_F(AdultSiteBlocklistTest, MissingListAnswersFalse)
{
    // No path at all, as opposed to a path whose file is absent. contains() comes first because it
    // makes the load attempt that the message describes.
    AdultSiteBlocklist list(std::nullopt);
    EXPECT_FALSE(list.contains(QStringLiteral("pornhub.com")));
    EXPECT_EQ(list.loadFailureMessage(), QStringLiteral("Adult site list is missing from this build."));
    EXPECT_EQ(list.hashCount(), 0);
}

TEST_F(AdultSiteBlocklistTest, FailedLoadIsNotRetried)
{
    // The same name as the default of writeFile(), so the write below creates exactly the file
    // this list failed to open. The old instance must keep its failure, and a new one must see the
    // file.
    const QString path = dir.filePath(QStringLiteral("adult-domains.bin"));
    AdultSiteBlocklist list(path);
    EXPECT_FALSE(list.contains(QStringLiteral("b.c")));
    // Fatal, since the next lines dereference the optional.
    ASSERT_TRUE(list.loadFailureMessage());
    EXPECT_TRUE(list.loadFailureMessage()->startsWith(QStringLiteral("Adult site list could not be read: ")))
        << list.loadFailureMessage()->toStdString();
    const QString firstFailure = *list.loadFailureMessage();

    writeFile(listOf({QStringLiteral("b.c")}));
    list.loadIfNeeded();
    EXPECT_FALSE(list.contains(QStringLiteral("b.c")));
    EXPECT_EQ(list.loadFailureMessage(), firstFailure);
    EXPECT_EQ(list.hashCount(), 0);

    AdultSiteBlocklist fresh(path);
    EXPECT_TRUE(fresh.contains(QStringLiteral("b.c")));
}

TEST_F(AdultSiteBlocklistTest, LooksUpTheHostAndItsParentsOfTwoLabels)
{
    // Normalises to a.b.c, which leaves a.b.c and b.c as candidates. The last label alone is not
    // one; otherwise an entry for c would block everything beneath it.
    const QString host = QStringLiteral(" \t.A.B.C.\n");

    AdultSiteBlocklist onlyTopLabel(writeFile(listOf({QStringLiteral("c")}), QStringLiteral("c.bin")));
    EXPECT_FALSE(onlyTopLabel.contains(host));
    EXPECT_FALSE(onlyTopLabel.contains(QStringLiteral("c")));

    // The doubled dot in x.y.a..b.c collapses, so b.c is one of its suffixes. For b.c.d the
    // candidates are the host itself and c.d, so a listed name at the front does not count.
    AdultSiteBlocklist parent(writeFile(listOf({QStringLiteral("b.c")}), QStringLiteral("b.c.bin")));
    EXPECT_TRUE(parent.contains(host));
    EXPECT_TRUE(parent.contains(QStringLiteral("b.c")));
    EXPECT_TRUE(parent.contains(QStringLiteral("x.y.a..b.c")));
    EXPECT_FALSE(parent.contains(QStringLiteral("ab.c"))) << "suffixes start at label boundaries";
    EXPECT_FALSE(parent.contains(QStringLiteral("b.c.d")));

    AdultSiteBlocklist whole(writeFile(listOf({QStringLiteral("a.b.c")}), QStringLiteral("a.b.c.bin")));
    EXPECT_TRUE(whole.contains(host));
    EXPECT_FALSE(whole.contains(QStringLiteral("b.c"))) << "a listed domain does not cover its parent";
}

TEST_F(AdultSiteBlocklistTest, FindsEntriesWithTheTopBitSet)
{
    // Sorted as unsigned numbers: a signed comparison would look for the top-bit entries in the wrong half.
    const QList<quint64> entries = {1, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull};
    AdultSiteBlocklist list(writeFile(listBytes(entries.size(), entries)));
    EXPECT_FALSE(list.containsHash(1)) << "does not load by itself";
    list.loadIfNeeded();
    for (const quint64 entry : entries)
        EXPECT_TRUE(list.containsHash(entry)) << entry;
    // 0 lies below the first entry, 2 just after the entry 1, and the last two directly beside
    // entries with the top bit set.
    for (const quint64 absent : {0ull, 2ull, 0x8000000000000001ull, 0xFFFFFFFFFFFFFFFEull})
        EXPECT_FALSE(list.containsHash(absent)) << absent;
}

TEST_F(AdultSiteBlocklistTest, FindsEveryEntryOfLongTables)
{
    // Tables shorter and longer than a block of the lookup, ending on and beside a block's edge, with gaps between
    // entries so that the numbers next to each entry are not listed.
    for (const qsizetype count : {1, 2, 127, 128, 129, 255, 256, 257, 1000, 9000}) {
        SCOPED_TRACE(count);
        QList<quint64> entries;
        // Each product is a multiple of 4 even after wrapping at 64 bits, so each entry leaves
        // remainder 2 when divided by 4. Its neighbours are odd and cannot be entries; nor can 0
        // or the all-ones number, with remainders 0 and 3. The odd multiplier keeps the entries
        // distinct.
        for (qsizetype i = 0; i < count; ++i)
            entries.append(0x0123456789ABCDEFull * static_cast<quint64>(i + 1) * 4 + 2);
        // From the 57th entry on, the products exceed 64 bits and wrap to smaller numbers, so the
        // longer tables are not ascending until sorted.
        std::ranges::sort(entries);
        AdultSiteBlocklist list(writeFile(listBytes(entries.size(), entries), QStringLiteral("%1.bin").arg(count)));
        list.loadIfNeeded();
        ASSERT_EQ(list.hashCount(), count);
        for (const quint64 entry : entries) {
            // Fatal assertions stop at the first wrong answer, where a broken lookup could
            // otherwise report thousands of failures.
            ASSERT_TRUE(list.containsHash(entry)) << entry;
            ASSERT_FALSE(list.containsHash(entry - 1)) << entry - 1;
            ASSERT_FALSE(list.containsHash(entry + 1)) << entry + 1;
        }
        EXPECT_FALSE(list.containsHash(0));
        EXPECT_FALSE(list.containsHash(0xFFFFFFFFFFFFFFFFull));
    }
}

TEST_F(AdultSiteBlocklistTest, HostsWithoutTwoLabelsAreFalse)
{
    // c is listed, so a single-label host that did reach the lookup would be found and fail the
    // test.
    AdultSiteBlocklist list(writeFile(listOf({QStringLiteral("c"), QStringLiteral("b.c")})));
    // These hosts must come before the single-label one: once any lookup has loaded the list,
    // hashCount() can no longer show that empty hosts leave it unloaded.
    for (const QString& host : {QString(), QStringLiteral("   "), QStringLiteral("."), QStringLiteral(" ... ")}) {
        EXPECT_FALSE(list.contains(host)) << host.toStdString();
        EXPECT_EQ(list.hashCount(), 0) << "empty hosts do not load the list";
    }
    EXPECT_FALSE(list.contains(QStringLiteral("C.")));
    EXPECT_EQ(list.hashCount(), 2) << "a single-label host loads the list, then is not looked up";
}

TEST(AdultSiteBlocklist, HashesAsPublishedFnv1a64)
{
    // List files store these hashes, so a change to the function would stop existing files from
    // matching. Empty input returns the offset basis untouched, and "a" tells FNV-1a, which XORs
    // before it multiplies, from FNV-1, which does the reverse.
    EXPECT_EQ(AdultSiteBlocklist::fnv1a64(QByteArray()), 0xcbf29ce484222325ull);
    EXPECT_EQ(AdultSiteBlocklist::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(AdultSiteBlocklist::fnv1a64("foobar"), 0x85944171f73967e8ull);
}

TEST(AdultSiteBlocklist, NormalizesHostsForLookup)
{
    struct Case
    {
        QString host;
        QString normalized;
    };
    // Outer whitespace and dots are dropped and runs of inner dots collapse, so a host of dots
    // alone becomes empty. Lower-casing reaches non-ASCII letters, and Über is not converted to
    // Punycode. A single label such as C is kept here; the two-label rule belongs to contains().
    const Case cases[] = {
        {QStringLiteral(" .A.B.C. "), QStringLiteral("a.b.c")},
        {QStringLiteral("\r\n\tExample.COM.\n"), QStringLiteral("example.com")},
        {QStringLiteral("a..b...c"), QStringLiteral("a.b.c")},
        {QStringLiteral("..Über.Example.."), QStringLiteral("über.example")},
        {QStringLiteral("C"), QStringLiteral("c")},
        {QStringLiteral(" ... "), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdultSiteBlocklist::normalizedLookupHost(c.host), c.normalized) << c.host.toStdString();
}

TEST(AdultSiteBlocklist, ReadsPlainAndHostsFileLines)
{
    // A line holds either a bare domain or an address followed by one or more hosts, and # starts
    // a comment even behind a host. localhost.localdomain has two labels and is still dropped, so
    // counting labels is not the whole filter. An address in the place of a host yields nothing,
    // and the last line needs no newline.
    const QString text = QStringLiteral("# adult domains\n"
                                        "\n"
                                        "Example.COM\r\n"
                                        "   .second.example.  \n"
                                        "0.0.0.0 third.example\n"
                                        "127.0.0.1\ta..fourth.example   # its subdomain\n"
                                        "0.0.0.0 fifth.example sixth.example\n"
                                        "example.com\n"
                                        "EXAMPLE.com.\n"
                                        "127.0.0.1 localhost\n"
                                        "127.0.0.1 localhost.localdomain\n"
                                        "255.255.255.255 broadcasthost\n"
                                        "::1 localhost ip6-localhost ip6-loopback\n"
                                        "fe80::1%lo0 localhost\n"
                                        "0.0.0.0 0.0.0.0\n"
                                        "0.0.0.0\n"
                                        "intranet\n"
                                        "# 0.0.0.0 commented.example\n"
                                        "last.example");
    // Domains keep the order of their first appearance, and the three spellings of example.com
    // become one entry.
    EXPECT_EQ(
        adultListDomainsFromText(text),
        (QStringList{QStringLiteral("example.com"), QStringLiteral("second.example"), QStringLiteral("third.example"),
                     QStringLiteral("a.fourth.example"), QStringLiteral("fifth.example"),
                     QStringLiteral("sixth.example"), QStringLiteral("last.example")}));
    EXPECT_TRUE(adultListDomainsFromText(QStringLiteral("# nothing\n\n127.0.0.1 localhost\n")).isEmpty());
}

TEST_F(AdultSiteBlocklistTest, WrittenListReadsBack)
{
    const QStringList domains = adultListDomainsFromText(QStringLiteral("0.0.0.0 Adult.example\n"
                                                                        "videos.adult.test\n"
                                                                        "cams.example.org\n"
                                                                        "adult.example\n"));
    ASSERT_EQ(domains.size(), 3);
    // Reading the text has already merged the two spellings of adult.example, so the first domain
    // is added again to give adultListFileData() a duplicate of its own to remove.
    const QByteArray data = adultListFileData(domains + QStringList{domains.first()});
    ASSERT_EQ(data.size(), 16 + 8 * 3) << "repeated domains are written once";
    EXPECT_EQ(data.left(4), QByteArrayLiteral("VPAD"));
    EXPECT_EQ(qFromLittleEndian<quint32>(data.constData() + 4), 1u);
    EXPECT_EQ(qFromLittleEndian<quint64>(data.constData() + 8), 3u);
    // Compares entry i - 1 with entry i: the offsets are 16 and 24 for i = 1, then 24 and 32 for i
    // = 2. Strictly less rules out duplicates as well as a wrong order.
    for (int i = 1; i < 3; ++i)
        EXPECT_LT(qFromLittleEndian<quint64>(data.constData() + 8 + 8 * i),
                  qFromLittleEndian<quint64>(data.constData() + 16 + 8 * i));

    AdultSiteBlocklist list(writeFile(data));
    EXPECT_TRUE(list.contains(QStringLiteral("www.ADULT.example")));
    EXPECT_TRUE(list.contains(QStringLiteral("videos.adult.test")));
    EXPECT_TRUE(list.contains(QStringLiteral("cams.example.org.")));
    EXPECT_FALSE(list.contains(QStringLiteral("adult.test")));
    EXPECT_FALSE(list.contains(QStringLiteral("example.org")));
    EXPECT_EQ(list.loadFailureMessage(), std::nullopt);
    EXPECT_EQ(list.hashCount(), 3);

    // No domains give no bytes at all, not a header with count 0. The loader refuses both, but
    // with different messages.
    EXPECT_TRUE(adultListFileData({}).isEmpty());
}

TEST(AdultSiteBlocklist, IsBuiltFromTheShippedHostsList)
{
    QFile source(QStringLiteral(VESPER_ADULT_LIST_SOURCE));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << VESPER_ADULT_LIST_SOURCE;
    const QStringList domains = adultListDomainsFromText(QString::fromUtf8(source.readAll()));
    // The shipped list has tens of thousands of hosts, not a sample.
    EXPECT_GT(domains.size(), 50000);

    QFile built(QStringLiteral(VESPER_ADULT_LIST_FILE));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly)) << VESPER_ADULT_LIST_FILE;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both byte arrays, which run to
    // hundreds of kilobytes at this size. A source changed without rebuilding the list fails here.
    EXPECT_TRUE(built.readAll() == adultListFileData(domains)) << "the built list is not made from the source";

    AdultSiteBlocklist list(QStringLiteral(VESPER_ADULT_LIST_FILE));
    list.loadIfNeeded();
    EXPECT_EQ(list.loadFailureMessage(), std::nullopt);
    for (const char* host : {"pornhub.com", "www.xvideos.com", "cdn.images.xhamster.com", "007angels.com"})
        EXPECT_TRUE(list.contains(QString::fromLatin1(host))) << host;
    for (const char* host : {"example.org", "www.google.com", "en.wikipedia.org", "github.com", "www.youtube.com",
                             "reddit.com", "localhost"})
        EXPECT_FALSE(list.contains(QString::fromLatin1(host))) << host;
}

} // namespace
} // namespace vesper
