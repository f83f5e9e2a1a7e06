#pragma once

#include "platform/InstalledApplications.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vesper::platform {

/// The application a user picked to add to a group, as far as its file describes it.
struct ChosenApplication
{
    /// The file that describes the application (a desktop entry, or the program itself); empty for an application
    /// picked from those seen in use.
    QString path;
    /// Its bundle identifier, the same the workspace reports when it runs; nothing when the file describes no
    /// application that has one.
    std::optional<QString> identifier;
    /// Its name in the user's language, else its untranslated name; nothing when it has neither.
    std::optional<QString> name;

    bool operator==(const ChosenApplication&) const = default;
};

/// Lets the user pick one application.
class AppChooser
{
public:
    using Completion = std::function<void(std::optional<ChosenApplication>)>;

    virtual ~AppChooser() = default;

    /// Opens the chooser modal to `window` (a widget of the application, or nothing) and returns. It offers the
    /// installed applications and also `usedApplications`, those seen in use (a program started from a terminal has
    /// no desktop entry). `done` runs once, later or at once, with the pick, or with nothing when the user cancels or
    /// picks nothing. It never runs after `window` is gone.
    virtual void chooseApplication(QObject* window, QList<InstalledApplication> usedApplications, Completion done) = 0;
};

} // namespace vesper::platform
