/*
 * Looks a key up by exact, case-sensitive comparison in a table fixed at compile time, walking it
 * from the top.
 */
#include "platform/ApplicationInfo.h"

#include "platform/BuildInfo.h"

#include <array>
#include <utility>

namespace vesper::platform {

std::optional<QString> applicationInfoValue(const QString& key)
{
    // The array's type is deduced from its pairs, which must all have one type: a new constant has
    // to be declared like the others.
    static constexpr std::array entries{
        std::pair{"CFBundleShortVersionString", build::kVersion},
        std::pair{"CFBundleVersion", build::kBuildNumber},
        std::pair{"VESPER_AUTH_URL", build::kAuthURL},
        std::pair{"VESPER_AUTH_ANON_KEY", build::kAuthAnonKey},
        std::pair{"VESPER_FUNCTIONS_URL", build::kFunctionsURL},
        std::pair{"VESPER_AUTH_CALLBACK_SCHEME", build::kAuthCallbackScheme},
        std::pair{"VESPER_AUTH_CALLBACK_HOST", build::kAuthCallbackHost},
        std::pair{"VESPER_UPDATE_FEED_URL", build::kUpdateFeedURL},
        std::pair{"VESPER_UPDATE_PUBLIC_KEY", build::kUpdatePublicKey},
    };
    for (const auto& [name, value] : entries) {
        // A constant whose first character is the terminator ends the search with no value, so a
        // caller cannot tell it from an unknown key.
        if (key == QLatin1String(name))
            return value[0] == '\0' ? std::nullopt : std::optional(QString::fromUtf8(value));
    }
    return std::nullopt;
}

} // namespace vesper::platform
