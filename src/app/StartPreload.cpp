#include "app/StartPreload.h"

#include "model/Calendar.h"
#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/SettingsStore.h"
#include "platform/linux/FontConfiguration.h"
#include "tracker/RuleBook.h"
#include "tracker/StartRulePass.h"
#include "tracking/UsageDatabase.h"
#include "tracking/UsageDatabaseError.h"

#include <QImageReader>

namespace vesper::app {

namespace {

/// The stored use of the day, read through a connection of this thread's own; none when the store cannot be read
/// (the tracker reads it again before it takes the pass).
UsagePair storedUsage(const std::optional<QString>& databasePath, const DateInterval& day)
{
    try {
        const std::unique_ptr<UsageDatabase> database =
            UsageDatabase::openForReading(databasePath.value_or(UsageDatabase::databasePath()));
        return accumulateUsage(database->fetchSessions(day), day);
    } catch (const UsageDatabaseError&) {
    } catch (const UsageDatabaseLocationError&) {
    }
    return {};
}

} // namespace

StartPreload::StartPreload(QString settingsPath, std::optional<StartRuleSources> ruleSources)
    : m_settings(m_settingsPromise.get_future()), m_decoded(m_decodedPromise.get_future()),
      m_pass(m_passPromise.get_future())
{
    // The window's first text would wait for it; on a thread of its own, beside the file's reading.
    m_fontThread = std::thread([wanted = m_fontListsWanted.get_future()]() mutable {
        platform::loadFontConfiguration();
        if (wanted.get())
            platform::loadQtFontLists();
    });
    m_thread = std::thread([this, path = std::move(settingsPath), sources = std::move(ruleSources)] {
        std::optional<QByteArray> stored;
        const auto settings =
            std::make_shared<platform::SettingsStore>(path, tracker::RuleBook::kBlockingStateKey, stored);
        const std::optional<quint64> revision = settings->revision();
        m_settingsPromise.set_value(settings);
        std::optional<DecodedBlockingStateText> decoded;
        const Date now = platform::SystemClock().now();
        if (stored) {
            try {
                PersistedBlockingState state = decodePersistedBlockingState(*stored, now);
                decoded = DecodedBlockingStateText{std::move(*stored), std::move(state), revision};
            } catch (const json::DecodingError&) {
            }
        }
        std::optional<DecodedBlockingStateText> forPass = sources ? decoded : std::nullopt;
        m_decodedPromise.set_value(std::move(decoded));
        std::shared_ptr<const tracker::StartRulePass> pass;
        if (forPass) {
            pass = std::make_shared<const tracker::StartRulePass>(tracker::makeStartRulePass(
                std::move(*forPass), now, sources->appBundleIdentifier, Calendar::current(),
                [&](const DateInterval& day) { return storedUsage(sources->usageDatabasePath, day); }));
        }
        m_passPromise.set_value(std::move(pass));
    });
}

StartPreload::~StartPreload()
{
    if (!m_fontListsAsked)
        m_fontListsWanted.set_value(false);
    m_thread.join();
    m_fontThread.join();
    if (m_desktopThread.joinable())
        m_desktopThread.join();
}

void StartPreload::prepareFonts()
{
    if (m_fontListsAsked)
        return;
    m_fontListsAsked = true;
    m_fontListsWanted.set_value(true);
}

void StartPreload::prepareDesktop()
{
    if (m_desktopThread.joinable())
        return;
    m_desktop = m_desktopPromise.get_future();
    m_desktopThread = std::thread([this] {
        m_desktopPromise.set_value(platform::prepareDesktop());
        // Qt's first reading of any image, the menu bar's own icon among them, opens every image format plugin
        // there is to ask it about the format; opened here, the window's thread finds them open.
        QImageReader::supportedImageFormats();
    });
}

platform::PreparedDesktop StartPreload::preparedDesktop()
{
    return m_desktop.valid() ? m_desktop.get() : platform::PreparedDesktop();
}

std::shared_ptr<platform::SettingsStore> StartPreload::settings()
{
    return m_settings.valid() ? m_settings.get() : nullptr;
}

std::optional<DecodedBlockingStateText> StartPreload::blockingState()
{
    return m_decoded.valid() ? m_decoded.get() : std::nullopt;
}

std::shared_ptr<const tracker::StartRulePass> StartPreload::startRulePass()
{
    return m_pass.valid() ? m_pass.get() : nullptr;
}

} // namespace vesper::app
