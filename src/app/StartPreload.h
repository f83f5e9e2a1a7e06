#pragma once

#include "model/PersistedBlockingState.h"
#include "platform/linux/DesktopWorkspace.h"

#include <QString>

#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace vesper {
namespace platform {
class SettingsStore;
}
namespace tracker {
struct StartRulePass;
}
} // namespace vesper

namespace vesper::app {

/// What the first pass over the stored rules is made with beside the decoding.
struct StartRuleSources
{
    /// The application's own identifier, as the tracker is given it.
    std::optional<QString> appBundleIdentifier;
    /// The usage store that today's usage is read from; the user's own when not given.
    std::optional<QString> usageDatabasePath;
};

/// The start's first reading of the settings file and decoding of the stored blocking state, on a thread of its own
/// started before Qt's own start, so that the two overlap (a file of many rules takes tens of milliseconds to read and
/// as many to decode), then, with sources for it, the restoring of that state and the first pass over its rules (see
/// tracker::StartRulePass); on another, the loading of the font configuration that the window's first text needs and,
/// once Qt's application exists, Qt's own list of fonts; and on a third, once Qt's application exists, the opening of
/// the bus and display connections the workspace starts from, then of Qt's image format plugins. Each result is waited
/// for where the start needs it; the threads end once their work is done and are joined when this goes away, which must
/// come before Qt's application goes.
class StartPreload
{
public:
    /// Reads the settings file at this path (platform::SettingsStore::userFilePath() for the user's own).
    explicit StartPreload(QString settingsPath, std::optional<StartRuleSources> ruleSources = std::nullopt);
    ~StartPreload();
    StartPreload(const StartPreload&) = delete;
    StartPreload& operator=(const StartPreload&) = delete;

    /// The store over the file, as read.
    std::shared_ptr<platform::SettingsStore> settings();
    /// The blocking state it holds and its decoding; nothing when none is stored or it does not decode (the rule book
    /// then reads it itself, and says what is wrong with it).
    std::optional<DecodedBlockingStateText> blockingState();
    /// The restoring of that state and the first pass over it; nothing without a decoded state or sources.
    std::shared_ptr<const tracker::StartRulePass> startRulePass();
    /// Fills Qt's list of fonts on the font thread (see platform::loadQtFontLists), once Qt's application exists.
    void prepareFonts();
    /// Opens the connections the desktop's workspace starts from on a thread of its own, once Qt's application
    /// exists.
    void prepareDesktop();
    /// What that opened, once it is done; nothing when it was not asked for (the workspace then opens them itself).
    platform::PreparedDesktop preparedDesktop();

private:
    std::promise<std::shared_ptr<platform::SettingsStore>> m_settingsPromise;
    std::future<std::shared_ptr<platform::SettingsStore>> m_settings;
    std::promise<std::optional<DecodedBlockingStateText>> m_decodedPromise;
    std::future<std::optional<DecodedBlockingStateText>> m_decoded;
    std::promise<std::shared_ptr<const tracker::StartRulePass>> m_passPromise;
    std::future<std::shared_ptr<const tracker::StartRulePass>> m_pass;
    std::thread m_thread;
    std::promise<bool> m_fontListsWanted;
    bool m_fontListsAsked = false;
    std::thread m_fontThread;
    std::promise<platform::PreparedDesktop> m_desktopPromise;
    std::future<platform::PreparedDesktop> m_desktop;
    std::thread m_desktopThread;
};

} // namespace vesper::app
