#pragma once

#include "platform/AppChooser.h"
#include "platform/InstalledApplications.h"

#include <QStringList>

namespace vesper::platform {

/// The most a chosen desktop file is read of: entries are a few kilobytes.
inline constexpr qint64 kMaximumDesktopFileSize = 1 << 20;

/// A desktop file the user picked, read but never run. Its id is the desktop-file id relative to the first of the
/// applications folders that holds it, else its file name without ".desktop"; a file that is no application entry,
/// cannot be read or is too large has no id. The name is Name in the locale, else Name.
ChosenApplication chosenDesktopFile(const QString& path, const QStringList& applicationFolders,
                                    const QString& localeName);

/// A file the user picked: a desktop file as chosenDesktopFile reads it; else a program (an executable regular
/// file, an AppImage say), identified as the workspace identifies a running program without a desktop entry: by
/// its executable's file name, symbolic links resolved; anything else has no id.
ChosenApplication chosenApplicationFile(const QString& path, const QStringList& applicationFolders,
                                        const QString& localeName);

/// An application of the installed list as a pick.
ChosenApplication chosenInstalledApplication(const InstalledApplication& application);

} // namespace vesper::platform
