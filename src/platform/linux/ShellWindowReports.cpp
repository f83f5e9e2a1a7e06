/*
 * Turns what two Linux desktops report about their open windows into the window lists the program
 * works with. GNOME Shell's rows cross D-Bus through the two stream operators and then go to
 * windowListFromShellRows, which lists a window whatever its row holds. The KWin script's JSON
 * goes to parseKWinWindowReport, which refuses the whole report at the first member of the wrong
 * type. Both paths put process numbers through the same check, and nothing is kept between calls.
 */
#include "platform/linux/ShellWindowReports.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace vesper::platform {

namespace {

/// A process identifier from the shell: anything that cannot name a process is unknown.
qint32 processIdentifier(double value)
{
    // The negated range test also catches NaN, and it comes first because casting a double outside
    // qint32 is undefined. 1234.5 passes the range but fails the last test, as the cast gives
    // 1234; 0 and 4294967295 fail the range.
    if (!(value >= 1 && value <= std::numeric_limits<qint32>::max()) || value != static_cast<qint32>(value))
        return Workspace::kUnknownProcess;
    return static_cast<qint32>(value);
}

/// An X11 window id from the shell: anything that cannot name a window is none.
quint32 x11WindowId(double value)
{
    // The same order of tests as for process numbers, with the range reaching 4294967295.
    if (!(value >= 1 && value <= std::numeric_limits<quint32>::max()) || value != static_cast<quint32>(value))
        return 0;
    return static_cast<quint32>(value);
}

/// The "x11" member of a window in the KWin script's report; nothing when it is not one.
std::optional<X11WindowTraits> readX11Traits(const QJsonObject& traits, const QString& windowClass)
{
    const QJsonValue resourceName = traits.value(QStringLiteral("resourceName"));
    const QJsonValue caption = traits.value(QStringLiteral("caption"));
    if (!resourceName.isString() || !caption.isString())
        return std::nullopt;
    X11WindowTraits read{resourceName.toString(), windowClass, caption.toString(), std::nullopt};
    const QStringList sides{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"),
                            QStringLiteral("height")};
    // Counts the sides that are present, so that a client area is taken whole or not at all.
    int given = 0;
    QList<int> values;
    for (const QString& side : sides) {
        const QJsonValue value = traits.value(side);
        if (value.isUndefined())
            continue;
        // Far beyond any screen: no client area.
        const double number = value.toDouble();
        if (!value.isDouble() || !(number >= -1e6 && number <= 1e6) || number != static_cast<int>(number))
            return std::nullopt;
        ++given;
        values.append(static_cast<int>(number));
    }
    // Four sides make a rectangle and none leaves the geometry empty. With x and y alone, given is
    // 2 and the traits are refused, and with them the whole report.
    if (given == sides.size())
        read.geometry = QRect(values[0], values[1], values[2], values[3]);
    else if (given != 0)
        return std::nullopt;
    return read;
}

} // namespace

// The order and types of these members are the wire format, so a change here must also be made in
// operator>> and in the extension.
QDBusArgument& operator<<(QDBusArgument& argument, const ShellWindowRow& row)
{
    argument.beginStructure();
    argument << row.id << row.applicationId << row.processIdentifier << row.focused;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ShellWindowRow& row)
{
    argument.beginStructure();
    argument >> row.id >> row.applicationId >> row.processIdentifier >> row.focused;
    argument.endStructure();
    return argument;
}

// A row with an unusable process number still lists its window, under the unknown process. If
// several rows are focused, the last one sets the active process; if none is, the list keeps its
// default.
WindowList windowListFromShellRows(const QList<ShellWindowRow>& rows)
{
    WindowList list;
    for (const ShellWindowRow& row : rows) {
        const qint32 pid = processIdentifier(row.processIdentifier);
        list.windows.append({QString::number(row.id), {pid, row.applicationId, row.applicationId}});
        if (row.focused)
            list.activeProcess = pid;
    }
    return list;
}

std::optional<KWinWindowReport> parseKWinWindowReport(const QByteArray& report)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(report, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue windows = object.value(QStringLiteral("windows"));
    const QJsonValue active = object.value(QStringLiteral("active"));
    if (!windows.isArray() || !active.isDouble())
        return std::nullopt;
    // A left-out member is undefined but a JSON null is not, so null is refused here.
    const QJsonValue activeWindow = object.value(QStringLiteral("activeWindow"));
    if (!activeWindow.isUndefined() && !activeWindow.isString())
        return std::nullopt;
    KWinWindowReport read;
    read.list.activeProcess = processIdentifier(active.toDouble());
    read.activeWindow = activeWindow.toString();
    // An item that is no object turns into an empty one here and then fails the test of its id.
    for (const QJsonValue& item : windows.toArray()) {
        const QJsonObject window = item.toObject();
        const QJsonValue id = window.value(QStringLiteral("id"));
        const QJsonValue instance = window.value(QStringLiteral("instance"));
        const QJsonValue windowClass = window.value(QStringLiteral("windowClass"));
        const QJsonValue pid = window.value(QStringLiteral("pid"));
        const QJsonValue x11Window = window.value(QStringLiteral("x11Window"));
        const QJsonValue x11 = window.value(QStringLiteral("x11"));
        if (!id.isString() || !instance.isString() || !windowClass.isString() || !pid.isDouble() ||
            (!x11Window.isUndefined() && !x11Window.isDouble()) || (!x11.isUndefined() && !x11.isObject()))
            return std::nullopt;
        if (x11.isObject()) {
            const std::optional<X11WindowTraits> traits = readX11Traits(x11.toObject(), windowClass.toString());
            if (!traits)
                return std::nullopt;
            read.x11Traits.insert(id.toString(), *traits);
        }
        read.list.windows.append(
            {id.toString(), {processIdentifier(pid.toDouble()), instance.toString(), windowClass.toString()}});
        // A left-out x11Window reads as 0, and x11WindowId gives 0 for an unusable number as well,
        // so neither gets an entry.
        if (const quint32 x11Id = x11WindowId(x11Window.toDouble()))
            read.x11Windows.insert(id.toString(), x11Id);
    }
    return read;
}

} // namespace vesper::platform
