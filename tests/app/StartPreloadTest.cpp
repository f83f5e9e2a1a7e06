#include "app/StartPreload.h"

#include "model/PersistedBlockingState.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "tracker/RuleBook.h"
#include "tracker/StartRulePass.h"
#include "tracking/UsageDatabase.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vesper;

namespace {

const QString kStateKey = tracker::RuleBook::kBlockingStateKey;

AppGroup namedGroup(const QString& name)
{
    return AppGroup{{.name = name, .websiteHosts = {QStringLiteral("news.example")}},
                    QUuid::createUuid(),
                    Date(1.7e9),
                    Date(1.7e9)};
}

} // namespace

TEST(StartPreloadTest, ReadsTheSettingsFileAndDecodesTheStoredRulesOnceBesideTheStart)
{
    // A few rules, and as many as the file holds them apart from QSettings' reading and the store compressed.
    for (const int groups : {2, 300}) {
        SCOPED_TRACE(groups);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("Vesper/Vesperan.conf"));
        PersistedBlockingState state;
        for (int i = 0; i < groups; ++i)
            state.appGroups.append(namedGroup(QStringLiteral("Group \"%1\" \\ ; Grüße").arg(i)));
        {
            platform::SettingsStore writer(path);
            ASSERT_EQ(writer.setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state))),
                      std::nullopt);
            ASSERT_EQ(writer.setString(QStringLiteral("vesper.other"), QStringLiteral("kept")), std::nullopt);
        }

        app::StartPreload preload(path);
        const std::shared_ptr<platform::SettingsStore> settings = preload.settings();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->fileName(), path);
        EXPECT_EQ(settings->string(QStringLiteral("vesper.other")), QStringLiteral("kept"));
        const std::optional<DecodedBlockingStateText> decoded = preload.blockingState();
        ASSERT_TRUE(decoded.has_value());
        // Made from exactly the text the store holds, so that the rule book takes it instead of decoding again.
        EXPECT_EQ(decoded->text, settings->string(kStateKey)->toUtf8());
        EXPECT_EQ(decoded->storeRevision, settings->revision());
        EXPECT_EQ(decoded->state, state);
    }
}

TEST(StartPreloadTest, WithoutStoredRulesOrWithUnreadableOnesDecodesNothing)
{
    struct Case
    {
        const char* name;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        {"no settings file", std::nullopt},
        {"rules that do not decode", QStringLiteral(R"({"appGroups":[{"name":7}]})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("Vesperan.conf"));
        if (c.stored) {
            ASSERT_EQ(platform::SettingsStore(path).setString(kStateKey, *c.stored), std::nullopt);
        }

        app::StartPreload preload(path);
        const std::shared_ptr<platform::SettingsStore> settings = preload.settings();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->string(kStateKey), c.stored);
        EXPECT_EQ(preload.blockingState(), std::nullopt);
    }
}

TEST(StartPreloadTest, WithSourcesMakesTheFirstPassOverTheDecodedRulesWithTheStoresUsageOfToday)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Vesperan.conf"));
    const QString databasePath = folder.filePath(QStringLiteral("usage.sqlite"));
    const QString appId = QStringLiteral("com.vesper.app");
    const QString editor = QStringLiteral("org.editor");
    const Date now = platform::SystemClock().now();
    AppGroup work = namedGroup(QStringLiteral("Work"));
    work.appTargets = {{.appName = QStringLiteral("Editor"), .bundleIdentifier = editor},
                       {.appName = QStringLiteral("Vesperan"), .bundleIdentifier = appId}};
    const RecurringBlock limit{.id = QUuid::createUuid(),
                               .groupID = work.id,
                               .condition = RecurringBlock::Condition::usageLimit(1440),
                               .isEnabled = true,
                               .createdAt = Date(1.7e9)};
    PersistedBlockingState state;
    state.appGroups = {work};
    state.recurringBlocks = {limit};
    ASSERT_EQ(
        platform::SettingsStore(path).setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state))),
        std::nullopt);
    {
        // A minute of the editor, just before the start (inside today whatever the hour).
        const platform::SystemClock clock;
        UsageDatabase(databasePath, clock)
            .insertSession({QUuid::createUuid(), QStringLiteral("Editor"), editor, std::nullopt, now - 61, now - 1});
    }

    app::StartPreload preload(path,
                              app::StartRuleSources{.appBundleIdentifier = appId, .usageDatabasePath = databasePath});
    const std::shared_ptr<platform::SettingsStore> settings = preload.settings();
    ASSERT_TRUE(settings);
    const std::shared_ptr<const tracker::StartRulePass> pass = preload.startRulePass();
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->restored.storeRevision, settings->revision());
    EXPECT_EQ(pass->input.appBundleIdentifier, appId);
    ASSERT_EQ(pass->input.rules.appGroups.size(), 1);
    EXPECT_EQ(pass->input.rules.appGroups.first().appTargets.size(), 1) << "the application's own target dropped";
    ASSERT_TRUE(pass->usage.has_value());
    EXPECT_EQ(pass->usage->appUsage.value(editor), 60.0);
    ASSERT_TRUE(pass->pass.usageLimitProgressByRecurringBlockID.has_value());
    EXPECT_DOUBLE_EQ(pass->pass.usageLimitProgressByRecurringBlockID->value(limit.id), 60.0 / (1440 * 60));
    // Without sources, or without rules, no pass.
    EXPECT_EQ(app::StartPreload(path).startRulePass(), nullptr);
}
