#include "platform/SettingsStore.h"
#include "platform/testing/InMemoryKeyValueStore.h"
#include "support/TemporaryHome.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vesper::platform;

TEST(SettingsStore, WritesReachTheFileAtOnceAndReadBackInANewStore)
{
    vesper::test::TemporaryHome home;
    const QString key = QStringLiteral("vesper.blocking-state.v2");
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
    EXPECT_FALSE(SettingsStore().string(key).has_value());
}

TEST(InMemoryKeyValueStore, CountsWrites)
{
    doubles::InMemoryKeyValueStore store;
    EXPECT_FALSE(store.string(QStringLiteral("k")).has_value());
    store.setString(QStringLiteral("k"), QStringLiteral("v"));
    store.setString(QStringLiteral("k"), QStringLiteral("w"));
    EXPECT_EQ(store.string(QStringLiteral("k")), QStringLiteral("w"));
    EXPECT_EQ(store.writeCount(QStringLiteral("k")), 2);
}
