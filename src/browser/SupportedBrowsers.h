#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vesper {

/// A browser whose focused tab the application reads and redirects.
struct SupportedBrowser
{
    /// The identifier the browser is known by on every system ("com.google.Chrome").
    QString bundleIdentifier;
    /// The name messages give the browser.
    QString appName;
    /// Which build of the extension runs in it: "chromium" or "firefox" ("safari" for browsers that have none).
    QString engine;
    /// The same browser's desktop-file ids on a Linux desktop.
    QStringList aliases;
    /// File names of the browser's main program: what its native-messaging hosts see as their parent, and what
    /// the desktop calls it when it has no desktop file.
    QStringList executableNames;
    /// The commands that start the browser, as its packages put them on PATH: with its desktop-file ids, what tells
    /// that it is installed on this computer.
    QStringList programs;

    bool operator==(const SupportedBrowser&) const = default;

    /// Every desktop-file id the browser may be installed under: its aliases, and its identifier where that is one.
    QStringList desktopFileIds() const { return aliases + QStringList{bundleIdentifier}; }
};

/// Every supported browser, in a fixed order.
const QList<SupportedBrowser>& supportedBrowsers();
/// The browser with this bundle identifier, alias or program name (matched exactly); nothing for any other
/// application.
const SupportedBrowser* supportedBrowser(const QString& bundleIdentifier);
/// The browser whose main program is at this path (its file name is compared); nothing when unknown.
const SupportedBrowser* supportedBrowserForExecutable(const QString& executablePath);

} // namespace vesper
