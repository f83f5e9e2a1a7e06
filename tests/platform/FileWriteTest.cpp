#include "platform/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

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
