/*
 * Checks which launch credential a window presents when it asks for the focus, chosen by the name
 * of the Qt platform. Wayland platforms take the activation token, X11 takes the startup id, and a
 * platform without a display takes neither.
 */
#include "app/WindowActivation.h"

#include <gtest/gtest.h>

using namespace vesper;

TEST(WindowActivation, AWindowAsksForTheFocusWithWhatItsDisplayTakes)
{
    // Both credentials are set, so a case using this also shows that the one its display does not
    // take is left out.
    const app::LaunchActivation both{.activationToken = QStringLiteral("kwin-3"),
                                     .startupId = QStringLiteral("plasma-9_TIME1234")};
    const app::LaunchActivation none;
    const struct
    {
        const char* name;
        const char* platform;
        app::LaunchActivation activation;
        app::ActivationRequest request;
    } cases[] = {
        {"Wayland with the launch's token",
         "wayland",
         both,
         {.waylandToken = QStringLiteral("kwin-3"), .x11StartupId = std::nullopt}},
        {"Wayland on EGL with the launch's token",
         "wayland-egl",
         both,
         {.waylandToken = QStringLiteral("kwin-3"), .x11StartupId = std::nullopt}},
        // The compositor that refuses it marks the window as wanting attention.
        {"Wayland without a token",
         "wayland",
         none,
         {.waylandToken = app::kLaunchWithoutToken, .x11StartupId = std::nullopt}},
        {"X11 with the launch's startup id",
         "xcb",
         both,
         {.waylandToken = std::nullopt, .x11StartupId = QStringLiteral("plasma-9_TIME1234")}},
        {"X11 without one", "xcb", none, {}},
        {"no display", "offscreen", both, {}},
    };
    for (const auto& c : cases) {
        // Names the failing case, since all of them share one expectation.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::activationRequestFor(QString::fromLatin1(c.platform), c.activation), c.request);
    }
}
