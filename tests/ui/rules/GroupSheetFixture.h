/*
 * Sets up tests of the app group sheet's model over a real AppUsageTracker, with only the
 * application chooser scripted. A test first stores use or groups in the tracker, then opens a
 * model, and reads the outcome from the model, the tracker or its error message. Models opened in
 * one test share the tracker and the chooser, so groups and errors carry over between them.
 */
#pragma once

#include "platform/testing/ScriptedAppChooser.h"
#include "tracker/TrackerFixture.h"
#include "tracking/UsageDatabase.h"
#include "ui/rules/GroupSheetModel.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesper::ui::test {

using Model = GroupSheetModel;
using vesper::test::TrackerFixture;

inline GroupAppTarget app(const char* name, const char* identifier)
{
    return {QString::fromUtf8(name), QString::fromUtf8(identifier)};
}

// Flattens each target to name=identifier, so one list comparison checks both values and the
// order.
inline QStringList names(const QList<GroupAppTarget>& targets)
{
    QStringList result;
    for (const GroupAppTarget& target : targets)
        result.append(target.appName + u'=' + target.bundleIdentifier);
    return result;
}

inline platform::ChosenApplication chosen(const char* path, std::optional<QString> identifier,
                                          std::optional<QString> name = std::nullopt)
{
    return {QString::fromUtf8(path), std::move(identifier), std::move(name)};
}

class GroupSheetFixture : public ::testing::Test
{
protected:
    GroupSheetFixture()
    {
        // The identifier is set before the configuration is moved into the tracker, since the
        // own-application refusals are tested against it.
        AppUsageTracker::Configuration configuration = fixture.configuration();
        configuration.platform.appBundleIdentifier = QStringLiteral("org.example.RunningSelf");
        tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
    }

    std::unique_ptr<Model> open(Model::Inputs inputs = {})
    {
        auto model = std::make_unique<Model>(*tracker, *fixture.adultSites, chooser, std::move(inputs));
        model->appeared();
        return model;
    }

    /// A saved group and the sheet that edits it.
    std::unique_ptr<Model> openSaved(const QList<GroupAppTarget>& apps, const QStringList& hosts,
                                     const QStringList& keywords, bool adult = false)
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // model.
        EXPECT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Focus"), apps, hosts, keywords, adult));
        return open({.existingGroup = tracker->appGroups().constLast()});
    }

    void holdStrictly()
    {
        // Acts on the group at the end of the list, so create the one to hold last.
        ASSERT_TRUE(tracker->rules().startSessionBlock(tracker->appGroups().constLast().id, 3600, true, 0, 0));
    }

    QString error() const { return tracker->errorMessage().value_or(QString()); }

    void storeUse(const char* appName, const char* identifier, double seconds, const char* url = nullptr)
    {
        // A use of 1200 runs from now - 4800 to now - 3600, so the session is already over.
        const Date end = tracker->now() - 3600;
        std::optional<QString> focused;
        if (url)
            focused = QString::fromUtf8(url);
        tracker->database()->insertSession({QUuid::createUuid(), QString::fromUtf8(appName),
                                            QString::fromUtf8(identifier), focused, end - seconds, end});
    }

    TrackerFixture fixture;
    std::unique_ptr<AppUsageTracker> tracker;
    platform::doubles::ScriptedAppChooser chooser;
};

} // namespace vesper::ui::test
