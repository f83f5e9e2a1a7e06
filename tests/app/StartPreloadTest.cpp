#include "app/StartPreload.h"

#include "model/PersistedBlockingState.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "tracker/RuleBook.h"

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
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Vesper/Vesperan.conf"));
    PersistedBlockingState state;
    state.appGroups = {namedGroup(QStringLiteral("News")), namedGroup(QStringLiteral("Games"))};
    {
        platform::SettingsStore writer(path);
        ASSERT_EQ(writer.setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state))), std::nullopt);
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
    EXPECT_EQ(decoded->state, state);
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
