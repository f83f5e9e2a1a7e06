/*
 * Saves export text to a file, either directly or on the global thread pool with the outcome
 * reported back. An outcome without a value means success; otherwise it holds a message for the
 * user. The asynchronous form delivers its callback through the event loop of the context object's
 * thread, so a test has to run that loop to see it. The fixture gives each test its own temporary
 * folder.
 */
#include "tracking/HistoryExportWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace vesper;

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    // A marker instead of an empty result, so a missing file is not mistaken for an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Returns nothing because the fatal assertions need a void function; they leave this helper but
// not the test that called it. The file is closed, and so flushed, when the function returns.
void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(contents), contents.size());
}

class HistoryExportWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    /// A destination whose folder is a regular file, so no temporary file can be created beside it (even as root).
    QString unwritablePath()
    {
        writeFile(path(QStringLiteral("not-a-folder")), "keep");
        return path(QStringLiteral("not-a-folder/history.csv"));
    }

    /// Runs the asynchronous write and waits for its outcome; the flag says whether it arrived on this thread.
    std::pair<HistoryExportWriteOutcome, bool> writeAndWait(const QString& destination, const QString& text)
    {
        // Lives on the test's thread, which is therefore the thread the callback has to arrive on.
        QObject context;
        QEventLoop loop;
        std::optional<std::pair<HistoryExportWriteOutcome, bool>> outcome;
        writeHistoryExportAsync(destination, text, &context, [&](HistoryExportWriteOutcome failure) {
            outcome = {failure, QThread::currentThread() == context.thread()};
            loop.quit();
        });
        // Ends the wait if no callback comes, so the test fails instead of hanging. The loop is
        // the receiver, so the timer is dropped with it once the function returns.
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(outcome.has_value()) << "no outcome within 10 s";
        // Gives a failure with a false flag after a timeout, so a caller that expects success or
        // the right thread fails too.
        return outcome.value_or(std::pair{HistoryExportWriteOutcome(QStringLiteral("timed out")), false});
    }

    // Removes the folder and its contents when the fixture is destroyed after each test.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(HistoryExportWriterTest, WritesTheTextAsUtf8)
{
    const QString destination = path(QStringLiteral("history.csv"));
    const QString text = QStringLiteral("day,primary_name\n2024-03-09,Caf\u00e9\n");
    EXPECT_EQ(writeHistoryExportFile(destination, text), std::nullopt);
    EXPECT_EQ(contentsOf(destination), text.toUtf8());
    // Nothing but the destination is left in the folder.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("history.csv")});
}

TEST_F(HistoryExportWriterTest, ReplacesAnExistingFile)
{
    const QString destination = path(QStringLiteral("history.csv"));
    // Longer than the new text, so leftover bytes would show if the old file were merely written
    // over from its start.
    writeFile(destination, "an older and longer export\n");
    EXPECT_EQ(writeHistoryExportFile(destination, QStringLiteral("new\n")), std::nullopt);
    EXPECT_EQ(contentsOf(destination), QByteArray("new\n"));
}

TEST_F(HistoryExportWriterTest, AFileThatCannotBeWrittenIsReportedAndChangesNothing)
{
    const QString destination = unwritablePath();
    const HistoryExportWriteOutcome failure = writeHistoryExportFile(destination, QStringLiteral("header\n"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->startsWith(QStringLiteral("The file \"%1\" could not be saved: ").arg(destination)))
        << failure->toStdString();
    // The message has to go on after the fixed part, with a reason for the failure.
    EXPECT_GT(failure->size(), QStringLiteral("The file \"%1\" could not be saved: ").arg(destination).size());
    EXPECT_EQ(contentsOf(path(QStringLiteral("not-a-folder"))), QByteArray("keep"));
}

TEST_F(HistoryExportWriterTest, AsyncWriteReportsOnTheContextThread)
{
    const QString destination = path(QStringLiteral("history.csv"));
    const auto [success, successOnContextThread] = writeAndWait(destination, QStringLiteral("header\n"));
    EXPECT_EQ(success, std::nullopt);
    EXPECT_TRUE(successOnContextThread);
    EXPECT_EQ(contentsOf(destination), QByteArray("header\n"));

    // Failure takes the same way back as success, so the caller can handle both on one thread.
    const auto [failure, failureOnContextThread] = writeAndWait(unwritablePath(), QStringLiteral("header\n"));
    EXPECT_TRUE(failure.has_value());
    EXPECT_TRUE(failureOnContextThread);
}

TEST_F(HistoryExportWriterTest, AsyncWriteOutlivingItsContextStillWritesButCallsNothing)
{
    const QString destination = path(QStringLiteral("history.csv"));
    bool called = false;
    {
        // Destroyed at the end of this block, before the test thread has processed any events, so
        // a callback bound to it can no longer be delivered.
        QObject context;
        writeHistoryExportAsync(destination, QStringLiteral("header\n"), &context,
                                [&called](HistoryExportWriteOutcome) { called = true; });
    }
    // The order matters: once the pool is done, the file is written and any callback has been
    // posted, so processing events afterwards would reveal a call that should not happen.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10'000));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(contentsOf(destination), QByteArray("header\n"));
}
