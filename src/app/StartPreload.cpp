#include "app/StartPreload.h"

#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/SettingsStore.h"
#include "platform/linux/FontConfiguration.h"
#include "tracker/RuleBook.h"

namespace vesper::app {

StartPreload::StartPreload(QString settingsPath)
    : m_settings(m_settingsPromise.get_future()), m_decoded(m_decodedPromise.get_future())
{
    // The window's first text would wait for it; on a thread of its own, beside the file's reading.
    m_fontThread = std::thread([] { platform::loadFontConfiguration(); });
    m_thread = std::thread([this, path = std::move(settingsPath)] {
        const auto settings = std::make_shared<platform::SettingsStore>(path);
        const std::optional<QString> stored = settings->string(tracker::RuleBook::kBlockingStateKey);
        m_settingsPromise.set_value(settings);
        std::optional<DecodedBlockingStateText> decoded;
        if (stored) {
            try {
                QByteArray text = stored->toUtf8();
                PersistedBlockingState state = decodePersistedBlockingState(text, platform::SystemClock().now());
                decoded = DecodedBlockingStateText{std::move(text), std::move(state)};
            } catch (const json::DecodingError&) {
            }
        }
        m_decodedPromise.set_value(std::move(decoded));
    });
}

StartPreload::~StartPreload()
{
    m_thread.join();
    m_fontThread.join();
    if (m_desktopThread.joinable())
        m_desktopThread.join();
}

void StartPreload::prepareDesktop()
{
    if (m_desktopThread.joinable())
        return;
    m_desktop = m_desktopPromise.get_future();
    m_desktopThread = std::thread([this] { m_desktopPromise.set_value(platform::prepareDesktop()); });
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

} // namespace vesper::app
