#include "platform/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vesper::platform;

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Holds the process to a largest file size for as long as it lives, as a full disk would.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    bool isActive() const { return m_active; }

private:
    struct rlimit m_saved = {};
    void (*m_handler)(int) = nullptr;
    bool m_active = false;
};

mode_t modeOf(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(07777);
}

/// Holds the process to a umask for as long as it lives.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_saved(::umask(mask)) {}
    ~Umask() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

} // namespace

TEST(FileWrite, AtomicWriteReplacesAnExistingFileWhole)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("history.csv"));
    ASSERT_EQ(writeFileAtomically(path, QByteArray(5000, 'a')), std::nullopt);
    ASSERT_EQ(writeFileAtomically(path, "short\n"), std::nullopt);
    EXPECT_EQ(contentsOf(path), QByteArray("short\n"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("history.csv")});
}

TEST(FileWrite, AWriteCutShortLeavesTheExistingFileAndNoTemporaryFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("history.csv"));
    ASSERT_EQ(writeFileAtomically(path, "kept\n"), std::nullopt);
    std::optional<QString> failure;
    {
        const FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.isActive());
        failure = writeFileAtomically(path, QByteArray(8000, 'x'));
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());
    EXPECT_EQ(contentsOf(path), QByteArray("kept\n"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("history.csv")});

    // A path in a folder that does not exist fails without creating it.
    const QString missing = folder.filePath(QStringLiteral("missing/history.csv"));
    EXPECT_TRUE(writeFileAtomically(missing, "x").has_value());
    EXPECT_FALSE(QDir(folder.filePath(QStringLiteral("missing"))).exists());
}

TEST(FileWrite, AnOwnerOnlyWriteIsPrivateFromTheStartAndReplacesALinkInsteadOfWritingThroughIt)
{
    const Umask usual(022);
    QTemporaryDir folder;
    const QString fresh = folder.filePath(QStringLiteral("fresh.csv"));
    ASSERT_EQ(writeFileAtomically(fresh, "new\n", FileAccess::ownerOnly), std::nullopt);
    EXPECT_EQ(contentsOf(fresh), QByteArray("new\n"));
    EXPECT_EQ(modeOf(fresh), mode_t(0600));

    // A file readable by all that is replaced becomes the owner's alone.
    const QString shared = folder.filePath(QStringLiteral("shared.csv"));
    ASSERT_EQ(writeFileAtomically(shared, "old\n"), std::nullopt);
    ASSERT_EQ(modeOf(shared), mode_t(0644));
    ASSERT_EQ(writeFileAtomically(shared, "private\n", FileAccess::ownerOnly), std::nullopt);
    EXPECT_EQ(modeOf(shared), mode_t(0600));

    // Someone else's link at the chosen name: the link is replaced, the file it points at is left alone.
    const QString victim = folder.filePath(QStringLiteral("bashrc"));
    ASSERT_EQ(writeFileAtomically(victim, "the user's own\n"), std::nullopt);
    const QString link = folder.filePath(QStringLiteral("history.csv"));
    ASSERT_TRUE(QFile::link(victim, link));
    ASSERT_EQ(writeFileAtomically(link, "exported\n", FileAccess::ownerOnly), std::nullopt);
    EXPECT_EQ(contentsOf(victim), QByteArray("the user's own\n"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contentsOf(link), QByteArray("exported\n"));
    EXPECT_EQ(modeOf(link), mode_t(0600));

    // A usual write goes through the user's own link and keeps the file's access as it was.
    const QString ownLink = folder.filePath(QStringLiteral("settings.conf"));
    ASSERT_TRUE(QFile::link(victim, ownLink));
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0640), 0);
    ASSERT_EQ(writeFileAtomically(ownLink, "through\n"), std::nullopt);
    EXPECT_TRUE(QFileInfo(ownLink).isSymLink());
    EXPECT_EQ(contentsOf(victim), QByteArray("through\n"));
    EXPECT_EQ(modeOf(victim), mode_t(0640));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 5);
}
