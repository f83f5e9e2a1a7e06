/*
 * Checks which message box the update prompt shows for a finished update check, and when it stays
 * silent. Each test builds a fixture in which a real updater wraps a recording one, emits the
 * recording updater's checkFinished signal with a made-up result, and then reads the box the
 * prompt holds. A null box means that nothing was shown, so the tests assert the pointer before
 * they read from it.
 */
#include "app/UpdatePrompt.h"

#include "platform/AppUpdater.h"
#include "platform/testing/RecordingUpdater.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vesper;
using Kind = platform::UpdateCheckResult::Kind;

namespace {

struct PromptFixture
{
    PromptFixture()
    {
        auto owned = std::make_unique<platform::RecordingUpdater>();
        // The pointer is taken before the move below, which leaves owned empty. From then on it is
        // only borrowed and must not be deleted here.
        recording = owned.get();
        // The lookup supplies the settings the updater asks for, and a key not listed has no
        // value. Version 1.4 and build 27 come back in the box texts as "1.4 (27)".
        updater = std::make_unique<platform::AppUpdater>(
            [](const QString& key) -> std::optional<QString> {
                if (key == platform::kUpdateFeedURLKey)
                    return QStringLiteral("https://updates.vesperan.app/feed.json");
                if (key == platform::kUpdatePublicKeyKey)
                    return QString::fromLatin1(QByteArray(32, 'k').toBase64());
                if (key == QStringLiteral("CFBundleShortVersionString"))
                    return QStringLiteral("1.4");
                if (key == QStringLiteral("CFBundleVersion"))
                    return QStringLiteral("27");
                return std::nullopt;
            },
            std::move(owned));
        prompt = new app::UpdatePrompt(*updater, &window);
    }

    // Reads the labels in the order the box returns its buttons. The box must exist, so callers
    // assert that first.
    QStringList buttons() const
    {
        QStringList texts;
        for (QAbstractButton* button : prompt->box()->buttons())
            texts.append(button->text());
        return texts;
    }

    QWidget window;
    platform::RecordingUpdater* recording = nullptr;
    std::unique_ptr<platform::AppUpdater> updater;
    app::UpdatePrompt* prompt = nullptr;
};

// Fills in only what the kind needs: a version and page for an available update, a message for a
// failure. An upToDate result carries just its kind and who asked.
platform::UpdateCheckResult result(Kind kind, bool userInitiated)
{
    platform::UpdateCheckResult result;
    result.kind = kind;
    result.userInitiated = userInitiated;
    if (kind == Kind::updateAvailable) {
        result.version = QStringLiteral("1.5 (31)");
        result.releasePage = QUrl(QStringLiteral("https://vesperan.app/releases/1.5"));
    }
    if (kind == Kind::failed)
        result.failure = QStringLiteral("The update feed is not signed with Vesperan's key.");
    return result;
}

} // namespace

TEST(UpdatePrompt, ANewReleaseIsNamedWithItsPageWhoeverAsked)
{
    for (const bool userInitiated : {true, false}) {
        // A new fixture for each turn, so the box from the first result cannot satisfy the checks
        // for the second.
        PromptFixture fixture;
        emit fixture.recording->checkFinished(result(Kind::updateAvailable, userInitiated));
        ASSERT_NE(fixture.prompt->box(), nullptr);
        EXPECT_EQ(fixture.prompt->box()->text(), QStringLiteral("A new version of Vesperan is available."));
        EXPECT_EQ(fixture.prompt->box()->informativeText(),
                  QStringLiteral("Vesperan 1.5 (31) is available; you have Version 1.4 (27). Get it from its release "
                                 "page:\nhttps://vesperan.app/releases/1.5"));
        EXPECT_EQ(fixture.buttons(), (QStringList{QStringLiteral("Open Release Page"), QStringLiteral("Later")}));
    }
}

TEST(UpdatePrompt, AFailureFromTheNetworkIsShownAsPlainText)
{
    PromptFixture fixture;
    platform::UpdateCheckResult failed = result(Kind::failed, true);
    // The message carries markup on purpose. A label left to detect the format itself could render
    // these tags as bold text and a link.
    failed.failure = QStringLiteral("The update feed could not be fetched: <b>server</b> replied <a href=x>here</a>");
    emit fixture.recording->checkFinished(failed);
    ASSERT_NE(fixture.prompt->box(), nullptr);
    // QMessageBox has no accessor for this label, so it is found by the object name Qt gives it.
    auto* details = fixture.prompt->box()->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->textFormat(), Qt::PlainText);
    // The text must also arrive unchanged, with its tags neither stripped nor escaped.
    EXPECT_EQ(details->text(), failed.failure);
}

TEST(UpdatePrompt, NoNewsSpeaksOnlyWhenTheUserAsked)
{
    const struct
    {
        Kind kind;
        const char* text;
        const char* detail;
    } cases[] = {
        {Kind::upToDate, "You're up to date.", "Version 1.4 (27) is the newest version of Vesperan."},
        {Kind::failed, "Vesperan could not check for updates.", "The update feed is not signed with Vesperan's key."},
    };
    for (const auto& c : cases) {
        // The same result is sent to two separate prompts, so the null box here is not affected by
        // the one opened below.
        PromptFixture automatic;
        emit automatic.recording->checkFinished(result(c.kind, false));
        EXPECT_EQ(automatic.prompt->box(), nullptr) << c.text;

        PromptFixture asked;
        emit asked.recording->checkFinished(result(c.kind, true));
        ASSERT_NE(asked.prompt->box(), nullptr) << c.text;
        EXPECT_EQ(asked.prompt->box()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(asked.prompt->box()->informativeText(), QString::fromUtf8(c.detail));
    }
}
