#pragma once

#include "platform/testing/FakeLoginItem.h"
#include "platform/testing/InMemoryKeyValueStore.h"
#include "platform/testing/RecordingServiceManager.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "tracker/AppUsageTracker.h"

#include <memory>

/// The platform of a tracker under measurement: this clock and workspace, and in-memory doubles for the rest, so
/// that nothing measured touches the desktop, the settings file or systemd.
inline vesper::AppUsageTracker::PlatformServices
doublePlatform(std::shared_ptr<vesper::platform::Clock> clock,
               std::shared_ptr<vesper::platform::Workspace> workspace =
                   std::make_shared<vesper::platform::doubles::ScriptedWorkspace>())
{
    using namespace vesper::platform::doubles;
    return {.clock = std::move(clock),
            .keyValueStore = std::make_shared<InMemoryKeyValueStore>(),
            .serviceManager = std::make_shared<RecordingServiceManager>(),
            .workspace = std::move(workspace),
            .loginItem = std::make_shared<FakeLoginItem>()};
}
