#include "app/InProcessHome.h"
#include "app/SingleInstance.h"
#include "app/StartPreload.h"
#include "app/VesperApp.h"
#include "platform/SettingsStore.h"
#include "support/EventWait.h"
#include "tracker/AppUsageTracker.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vesper;

namespace {

const QString kKeptKey = QStringLiteral("vesper.nsfw-usage-label.v1");
const QByteArray kGarbage = "\x01\x02 garbage without a key\n";
const QString kCopyNotice = QStringLiteral("The settings file could not be read completely; a copy was kept at ");

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void appendToFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList copiesBeside(const QString& path)
{
    const QFileInfo file(path);
    return file.absoluteDir().entryList({file.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
}

/// Each entry of the folder, a line each: its name, the digest of its bytes and the time it was last changed.
QString folderState(const QString& folder)
{
    QStringList entries;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        entries.append(
            entry.fileName() + u' ' +
            QString::fromLatin1(
                QCryptographicHash::hash(fileBytes(entry.absoluteFilePath()), QCryptographicHash::Sha256).toHex()) +
            u' ' + entry.lastModified().toUTC().toString(Qt::ISODateWithMs));
    }
    return entries.join(u'\n');
}

/// The settings file's notices among those of a start.
QStringList copyNoticesOf(const QStringList& notices)
{
    QStringList found;
    for (const QString& notice : notices) {
        if (notice.contains(QStringLiteral("settings file")))
            found.append(notice);
    }
    return found;
}

} // namespace

// The start's whole path in this process, as main() takes it: the preload reads the file, the claim makes this the
// instance, the start builds everything.
TEST(UnreadableSettings, ThreeStartsKeepOneCopySaySoOnceAndLeaveAFileTheNextStartReads)
{
    const test::InProcessHome home;
    const QString path = platform::SettingsStore::userFilePath();
    ASSERT_TRUE(path.startsWith(home.path()));
    ASSERT_EQ(platform::SettingsStore(path).setString(kKeptKey, QStringLiteral("private")), std::nullopt);
    appendToFile(path, kGarbage);
    const QByteArray garbled = fileBytes(path);

    QList<QStringList> noticesOfEachStart;
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        app::StartPreload preload(path);
        app::VesperApp application;
        ASSERT_EQ(application.claimSingleInstance({QStringLiteral("vesperan")}),
                  app::SingleInstance::Claim::becameInstance);
        application.start(false, &preload);
        ASSERT_TRUE(application.tracker());
        noticesOfEachStart.append(copyNoticesOf(application.tracker()->errorNotices()));
    }

    const QStringList copies = copiesBeside(path);
    ASSERT_EQ(copies.size(), 1) << copies.join(u' ').toStdString();
    const QString copy = QFileInfo(path).absolutePath() + u'/' + copies.first();
    EXPECT_EQ(fileBytes(copy), garbled);
    EXPECT_EQ(noticesOfEachStart.value(0), QStringList{kCopyNotice + copy + u'.'});
    EXPECT_EQ(noticesOfEachStart.value(1), QStringList());
    EXPECT_EQ(noticesOfEachStart.value(2), QStringList());
    // What could be read is what the file now holds, in a form every reading takes whole.
    EXPECT_TRUE(platform::isReadableSettingsText(fileBytes(path))) << fileBytes(path).constData();
    EXPECT_EQ(platform::SettingsStore(path).string(kKeptKey), QStringLiteral("private"));
}

// A start killed while it kept its copy left the copy's temporary file, holding the whole text, and the settings file
// as it was: the next start keeps a real copy, says so, and the temporary one goes.
TEST(UnreadableSettings, AStartAfterOneKilledWhileKeepingItsCopyKeepsARealOneAndSaysSo)
{
    const test::InProcessHome home;
    const QString path = platform::SettingsStore::userFilePath();
    ASSERT_TRUE(path.startsWith(home.path()));
    appendToFile(path, "[General]\n" + kKeptKey.toUtf8() + "=private\n" + kGarbage);
    const QByteArray garbled = fileBytes(path);
    appendToFile(path + QStringLiteral(".unreadable-20261218-081502.3w5e11264sgsf.tmp"), garbled);

    app::StartPreload preload(path);
    app::VesperApp application;
    ASSERT_EQ(application.claimSingleInstance({QStringLiteral("vesperan")}),
              app::SingleInstance::Claim::becameInstance);
    application.start(false, &preload);
    ASSERT_TRUE(application.tracker());

    const QStringList copies = copiesBeside(path);
    ASSERT_EQ(copies.size(), 1) << copies.join(u' ').toStdString();
    const QString copy = QFileInfo(path).absolutePath() + u'/' + copies.first();
    EXPECT_FALSE(copy.endsWith(QStringLiteral(".tmp"))) << copy.toStdString();
    EXPECT_EQ(fileBytes(copy), garbled);
    EXPECT_EQ(copyNoticesOf(application.tracker()->errorNotices()), QStringList{kCopyNotice + copy + u'.'});
    EXPECT_TRUE(platform::isReadableSettingsText(fileBytes(path))) << fileBytes(path).constData();
}

// The real program started again while an instance runs (this test's own, on the same socket): it hands its
// arguments over and ends, and leaves the settings folder as it found it, an unreadable file included.
TEST(UnreadableSettings, ASecondStartThatHandsItsArgumentsOverLeavesTheSettingsAlone)
{
    const test::InProcessHome home;
    const QString path = platform::SettingsStore::userFilePath();
    ASSERT_TRUE(path.startsWith(home.path()));
    appendToFile(path, "[General]\n" + kKeptKey.toUtf8() + "=private\n" + kGarbage);
    app::SingleInstance running(app::SingleInstance::defaultSocketFolders());
    ASSERT_EQ(running.claim({QStringLiteral("vesperan")}), app::SingleInstance::Claim::becameInstance);
    QList<QStringList> handedOver;
    QObject::connect(&running, &app::SingleInstance::activationRequested,
                     [&](const QStringList& arguments) { handedOver.append(arguments); });
    const auto before = folderState(QFileInfo(path).absolutePath());

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(VESPERAN_EXECUTABLE), {QStringLiteral("vesper://auth-callback?state=x")});
    ASSERT_TRUE(test::runEventsUntil([&] { return second.state() == QProcess::NotRunning; }, 30000))
        << second.readAllStandardError().constData();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    ASSERT_EQ(handedOver.size(), 1);
    EXPECT_EQ(handedOver.first().value(1), QStringLiteral("vesper://auth-callback?state=x"));
    EXPECT_EQ(folderState(QFileInfo(path).absolutePath()).toStdString(), before.toStdString());
}
