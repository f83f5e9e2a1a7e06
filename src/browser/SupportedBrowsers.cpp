/*
 * Holds the fixed table of browsers the application knows and finds entries in it by identifier or
 * by program path. The table is built once, on first use, and the lookups hand out pointers into
 * it, so callers own nothing and get null for an unknown application. Both lookups go through the
 * table in order and return the first match, so a name shared by two entries would belong to the
 * earlier one.
 */
#include "browser/SupportedBrowsers.h"

#include <QFileInfo>

namespace vesper {

namespace {

QList<SupportedBrowser> makeSupportedBrowsers()
{
    const QString chromium = QStringLiteral("chromium");
    const QString safari = QStringLiteral("safari");
    const QString firefox = QStringLiteral("firefox");
    // The values are positional, in the order of the struct's fields: identifier, name, engine,
    // aliases, executable names, programs. The last three are all string lists, so swapped ones
    // would still compile. Safari and Arc leave them empty and can be found by identifier alone.
    return {
        {QStringLiteral("com.apple.Safari"), QStringLiteral("Safari"), safari, {}, {}, {}},
        {QStringLiteral("com.apple.SafariTechnologyPreview"),
         QStringLiteral("Safari Technology Preview"),
         safari,
         {},
         {},
         {}},
        {QStringLiteral("com.google.Chrome"),
         QStringLiteral("Google Chrome"),
         chromium,
         {QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable")},
         {QStringLiteral("chrome")},
         {QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable")}},
        {QStringLiteral("com.brave.Browser"),
         QStringLiteral("Brave Browser"),
         chromium,
         {QStringLiteral("brave-browser")},
         {QStringLiteral("brave")},
         {QStringLiteral("brave-browser"), QStringLiteral("brave-browser-stable")}},
        {QStringLiteral("com.microsoft.edgemac"),
         QStringLiteral("Microsoft Edge"),
         chromium,
         {QStringLiteral("microsoft-edge"), QStringLiteral("com.microsoft.Edge")},
         {QStringLiteral("msedge")},
         {QStringLiteral("microsoft-edge"), QStringLiteral("microsoft-edge-stable")}},
        {QStringLiteral("company.thebrowser.Browser"), QStringLiteral("Arc"), chromium, {}, {}, {}},
        {QStringLiteral("com.vivaldi.Vivaldi"),
         QStringLiteral("Vivaldi"),
         chromium,
         {QStringLiteral("vivaldi-stable")},
         {QStringLiteral("vivaldi-bin")},
         {QStringLiteral("vivaldi"), QStringLiteral("vivaldi-stable")}},
        {QStringLiteral("com.operasoftware.Opera"),
         QStringLiteral("Opera"),
         chromium,
         {QStringLiteral("opera"), QStringLiteral("com.opera.Opera")},
         {QStringLiteral("opera")},
         {QStringLiteral("opera")}},
        // Browsers common on Linux desktops, often the distribution's default.
        {QStringLiteral("org.chromium.Chromium"),
         QStringLiteral("Chromium"),
         chromium,
         {QStringLiteral("chromium"), QStringLiteral("chromium-browser")},
         {QStringLiteral("chromium"), QStringLiteral("chromium-browser")},
         {QStringLiteral("chromium"), QStringLiteral("chromium-browser")}},
        {QStringLiteral("org.mozilla.firefox"),
         QStringLiteral("Firefox"),
         firefox,
         {QStringLiteral("firefox"), QStringLiteral("firefox-esr")},
         {QStringLiteral("firefox"), QStringLiteral("firefox-esr"), QStringLiteral("firefox-bin")},
         {QStringLiteral("firefox"), QStringLiteral("firefox-esr")}},
    };
}

} // namespace

const QList<SupportedBrowser>& supportedBrowsers()
{
    // A function-local static is initialised once even with several threads calling, and being
    // const it is never reallocated, so pointers to its entries stay valid until static objects
    // are destroyed at exit.
    static const QList<SupportedBrowser> browsers = makeSupportedBrowsers();
    return browsers;
}

const SupportedBrowser* supportedBrowser(const QString& bundleIdentifier)
{
    for (const SupportedBrowser& browser : supportedBrowsers()) {
        // For Chrome, com.google.Chrome, the alias google-chrome and the executable name chrome
        // all match, in exactly this case. The programs list is not searched, so
        // brave-browser-stable finds nothing.
        if (browser.bundleIdentifier == bundleIdentifier || browser.aliases.contains(bundleIdentifier) ||
            browser.executableNames.contains(bundleIdentifier))
            return &browser;
    }
    return nullptr;
}

const SupportedBrowser* supportedBrowserForExecutable(const QString& executablePath)
{
    const QString name = QFileInfo(executablePath).fileName();
    // An empty path, or one that ends in a slash, has no file name.
    if (name.isEmpty())
        return nullptr;
    for (const SupportedBrowser& browser : supportedBrowsers()) {
        // Only executable names count here: /opt/google/chrome/chrome gives chrome and finds
        // Google Chrome, while a path ending in google-chrome finds nothing, as that is an alias
        // and a start command.
        if (browser.executableNames.contains(name))
            return &browser;
    }
    return nullptr;
}

} // namespace vesper
