#pragma once

#include "model/BlockModel.h"
#include "support/ChildProcesses.h"
#include "support/HandedOverXClient.h"

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QUuid>

#include <functional>
#include <ostream>
#include <string>

namespace vesper::test {

/// An application that the desktop tests tell apart from the other through its desktop entry.
struct DesktopTestApplication
{
    const char* entryId;
    const char* name;
    /// The window class (or Wayland app id) that the entry names as its own.
    const char* windowClass;
};

inline constexpr DesktopTestApplication kAlphaApplication{"org.example.Alpha", "Alpha Notes", "vesperalpha"};
inline constexpr DesktopTestApplication kBetaApplication{"org.example.Beta", "Beta Board", "vesperbeta"};

/// Installs both entries in the home. A window matches an entry through the class it names, and a Wayland client
/// also through an app id equal to the entry's id.
bool writeTestApplicationEntries(const QString& home);

/// HOME and the XDG data, configuration and cache folders of a home of the test's own; no session bus.
void insertHomeFolders(QProcessEnvironment& environment, const QString& home);
/// A systemctl that agrees, in the home: a hard lock installs the relaunch agent, and a real user manager must stay
/// out of the test. Returns its folder, to put first on PATH.
QString writeAgreeingSystemctl(const QString& home);
/// Stores in the home's settings file a strict rule that always blocks the application, with the default settings.
bool storeStrictAlwaysBlock(const QString& home, const DesktopTestApplication& application);
/// Stores these rules over one group "Distractions" (its id given) that holds the application.
bool storeRules(const QString& home, const DesktopTestApplication& application, const QUuid& groupID,
                const QList<RecurringBlock>& recurringBlocks, const QList<SessionBlock>& sessionBlocks = {});
QString usageDatabasePath(const QString& home);

/// The two kinds of block a user sets on an application's group.
enum class BlockKind {
    /// A strict rule that always blocks.
    strictAlways,
    /// A one-time block of two hours, not strict.
    oneTime,
};
/// Stores in the home's settings file a block of this kind on a group that holds the application.
bool storeBlock(const QString& home, const DesktopTestApplication& application, BlockKind kind);
const char* blockKindName(BlockKind kind);
inline void PrintTo(BlockKind kind, std::ostream* out)
{
    *out << blockKindName(kind);
}

/// A blocked X11 window whose process cannot be told from a process number: the process that connected to the X
/// server forked and ended, and a child of it holds the window (or both hold it, after a fork without exec). The
/// number the server names for the window's client is left free, or given to an innocent program; the window's
/// _NET_WM_PID may name any process.
struct UntrustedNumberCase
{
    /// The program that is not blocked and must outlive the block.
    enum class Innocent {
        none,
        /// Under the number: a program without any X connection.
        withoutX,
        /// Under the number: a program with a window of its own, shown before the block acts.
        windowBefore,
        /// Under the number: a program without X that shows a window of its own once the blocked one is gone.
        windowAfter,
        /// Under the number: a program that holds its own X connection under two descriptors.
        duplicated,
        /// Under the number: a forked worker of another program, keeping the connection its parent made.
        inherited,
        /// Under the number: a program holding an X connection received from another process (SCM_RIGHTS).
        received,
        /// Under any number: a program with a window of its own, which the blocked window's _NET_WM_PID names.
        namedByTheWindow,
    };
    const char* name;
    HandedOverXClient::Options::Declares declares;
    /// Both processes keep the connection after the fork (a fork without exec).
    bool bothStay;
    Innocent innocent;
};

inline constexpr UntrustedNumberCase kUntrustedNumberCases[] = {
    {"NumberLeftFree", HandedOverXClient::Options::Declares::nothing, false, UntrustedNumberCase::Innocent::none},
    {"NumberGivenToAProgramWithoutX", HandedOverXClient::Options::Declares::nothing, false,
     UntrustedNumberCase::Innocent::withoutX},
    {"NumberGivenToAProgramWithAWindowBefore", HandedOverXClient::Options::Declares::nothing, false,
     UntrustedNumberCase::Innocent::windowBefore},
    {"NumberGivenToAProgramThatShowsAWindowAfter", HandedOverXClient::Options::Declares::nothing, false,
     UntrustedNumberCase::Innocent::windowAfter},
    {"NumberGivenToAProgramWithADuplicatedDescriptor", HandedOverXClient::Options::Declares::nothing, false,
     UntrustedNumberCase::Innocent::duplicated},
    {"NumberGivenToAWorkerWithAnInheritedDescriptor", HandedOverXClient::Options::Declares::nothing, false,
     UntrustedNumberCase::Innocent::inherited},
    {"NumberGivenToAProgramWithAReceivedDescriptor", HandedOverXClient::Options::Declares::nothing, false,
     UntrustedNumberCase::Innocent::received},
    {"WindowNamesItsHolder", HandedOverXClient::Options::Declares::holder, false,
     UntrustedNumberCase::Innocent::withoutX},
    {"WindowNamesTheEndedProcess", HandedOverXClient::Options::Declares::connectingProcess, false,
     UntrustedNumberCase::Innocent::withoutX},
    {"WindowNamesAnotherProgram", HandedOverXClient::Options::Declares::another, false,
     UntrustedNumberCase::Innocent::namedByTheWindow},
    {"ForkWithoutExec", HandedOverXClient::Options::Declares::connectingProcess, true,
     UntrustedNumberCase::Innocent::none},
};

/// A case by its name, for a failure message.
inline void PrintTo(const UntrustedNumberCase& row, std::ostream* out)
{
    *out << row.name;
}

/// What a desktop gives the untrusted-number scenario.
struct BlockedWindowDesktop
{
    ChildProcesses& processes;
    /// The environment of an X11 client of the desktop.
    QProcessEnvironment clientEnvironment;
    /// A folder of the test's own.
    QString folder;
    /// Starts the application, with the block stored, and returns once it follows the desktop; false, with a
    /// failure added, when it did not.
    std::function<bool()> startApplication;
};
/// With the case's programs in place and then the application started, shows the blocked window (a window of Beta)
/// and expects it to end soon and the innocent program to live on; prints how long the window lasted and what became
/// of the innocent. Skips where process numbers cannot be chosen (not root).
void expectBlockedWindowEndsAndNoOtherProgram(const UntrustedNumberCase& row, const BlockedWindowDesktop& desktop);

/// Asks the application to end, as the system does, and waits until it has; false (with a failure) when it runs on.
bool endApplication(QProcess& application);

/// With the application running: gives the focus to Alpha, Beta and Alpha again, 2.5 s apart (longer on a slow
/// machine), ends the application and expects its usage database to hold these three sessions with their identities
/// and times.
void expectSwitchesRecorded(QProcess& application, const std::function<bool(const DesktopTestApplication&)>& focus,
                            const QString& home);
/// The same, with the recording of the last session ended by `endRecording` (which returns false when it could not
/// end it) instead of the application's end. The application's events are handled while the user stays.
void expectSwitchesRecorded(const std::function<bool(const DesktopTestApplication&)>& focus,
                            const std::function<bool()>& endRecording, const QString& home);

/// What a desktop does for the scenario of a front window that closes with nothing after it; each returns false when
/// the desktop did not do it.
struct NothingInFrontSteps
{
    /// Gives the application's window the focus, and returns once the desktop says so.
    std::function<bool(const DesktopTestApplication&)> focus;
    /// Closes the application's only window, and returns once it is gone. No other window takes the focus then.
    std::function<bool(const DesktopTestApplication&)> close;
    /// Opens a window of the application, and returns once the desktop gives it the focus.
    std::function<bool(const DesktopTestApplication&)> open;
    /// Ends the recording of the last session, as expectSwitchesRecorded's does.
    std::function<bool()> endRecording;
};
/// With the application running and Alpha's window the only one that can take the focus: gives it the focus, closes
/// it a while later, leaves nothing in front for some seconds, then opens Beta. Expects Alpha's session to end when
/// its window closed and Beta's to begin when it came in front, with nothing credited between; prints by how much
/// Alpha's session ran on past the close.
void expectNothingInFrontRecorded(const NothingInFrontSteps& steps, const QString& home);

/// Expects the blocked client, started at startedAt, to end through the kill signal soon after, and the other
/// client to live on.
void expectKilledAtLaunch(QProcess& blocked, double startedAt, QProcess& other);

double nowSeconds();

/// What became of a process the test started, for a failure message: running, or how it ended, and the end of
/// what it printed.
std::string processReport(QProcess& process);

} // namespace vesper::test
