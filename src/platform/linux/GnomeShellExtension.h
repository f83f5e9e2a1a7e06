#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vesper::platform {

/// The id GNOME Shell knows Vesperan's extension by (`gnome-extensions enable <uuid>`).
inline constexpr char kGnomeShellExtensionUuid[] = "vesperan-windows@vesperan.app";

/// The two forms of the extension: scripts for GNOME Shell 43 and 44, ES modules for 45 and later, which load no
/// other kind.
enum class GnomeShellExtensionForm {
    scripts,
    modules,
};

/// The form a GNOME Shell of this version loads: its ShellVersion ("46.2") or what `gnome-shell --version` prints
/// ("GNOME Shell 46.2"). Nothing for a Shell older than 43 or for text that names no version.
std::optional<GnomeShellExtensionForm> gnomeShellExtensionFormFor(const QString& shellVersion);

/// The GNOME Shell versions a form is written for, as the user is told ("GNOME Shell 43 and 44").
QString gnomeShellExtensionFormVersions(GnomeShellExtensionForm form);

/// Where GNOME Shell looks for the user's copy of the extension under this data folder (~/.local/share).
QString gnomeShellExtensionFolder(const QString& userDataPath);

/// Writes the form of the extension shipped inside Vesperan into the user's extensions folder; a file that already
/// says the same is left alone, a changed one is replaced atomically. The user still turns the extension on. Returns
/// why a file could not be written, or nothing.
std::optional<QString> installGnomeShellExtension(const QString& userDataPath, GnomeShellExtensionForm form);

/// What the running GNOME Shell knows of Vesperan's extension. A Shell finds an extension folder only when it
/// starts, so one written while it runs is unknown to it until the user logs out and in again.
enum class GnomeShellExtensionState {
    unknownToShell,
    off,
    on,
};

/// The state that the Shell's GetExtensionInfo answer (org.gnome.Shell.Extensions) gives: an empty answer for an
/// extension it does not know, else its "enabled" flag or, where that is missing, its state number (1: enabled).
GnomeShellExtensionState gnomeShellExtensionState(const QVariantMap& extensionInfo);

/// What the user does from this state to have the extension on, in order; nothing when it is on.
std::optional<QString> gnomeShellExtensionSteps(GnomeShellExtensionState state);

/// Asks the running Shell without waiting what it knows of the extension; a Shell that does not answer counts as
/// not knowing it. Nothing happens after `context` is gone.
void askGnomeShellExtensionState(const QDBusConnection& sessionBus, QObject* context,
                                 std::function<void(GnomeShellExtensionState)> done);

/// Asks the running GNOME Shell its version without waiting (its ShellVersion property on the session bus, else
/// `gnome-shell --version`), then writes the form of the extension that it loads and says which form it wrote and,
/// from what the Shell knows of it, how to turn it on. `done` gets the form written, or nothing when none was. Nothing
/// happens after `context` is gone.
void installGnomeShellExtensionForRunningShell(const QDBusConnection& sessionBus, const QString& userDataPath,
                                               QObject* context,
                                               std::function<void(std::optional<GnomeShellExtensionForm>)> done = {});

} // namespace vesper::platform
