// Vesperan's window report for KWin: each time a window appears, goes or takes the focus, Vesperan is told the
// application windows (owner's pid and class) and the pid of the active one. KWin hands in `workspace` and
// `callDBus`; Plasma 5 names windows "clients", Plasma 6 "windows".

var VESPERAN_SERVICE = "com.vesper.KWinWindows";
var VESPERAN_PATH = "/com/vesper/KWinWindows";
var VESPERAN_INTERFACE = "com.vesper.KWinWindows";

// Plasma 5 gives some names as byte arrays.
function text(value) {
    if (typeof value === "string")
        return value;
    if (value instanceof ArrayBuffer)
        return String.fromCharCode.apply(null, new Uint8Array(value));
    return "";
}

function isPlasma6(workspace) {
    return typeof workspace.windowList === "function";
}

function allWindows(workspace) {
    return isPlasma6(workspace) ? workspace.windowList() : workspace.clientList();
}

function activeWindow(workspace) {
    return isPlasma6(workspace) ? workspace.activeWindow : workspace.activeClient;
}

// Docks, panels, menus and the desktop are no application windows.
function isListed(window) {
    return Boolean(window) && (window.normalWindow || window.dialog);
}

function x11WindowId(window) {
    // KWin 5.27 gives only X11 windows a windowId; KWin 6 gives none.
    return typeof window.windowId === "number" && window.windowId > 0 ? window.windowId : 0;
}

// What Vesperan finds a window by among Xwayland's, where KWin does not give its X11 id: WM_CLASS, the title and the
// client area.
function x11Traits(window) {
    var traits = {
        resourceName: text(window.resourceName),
        caption: text(window.captionNormal) || text(window.caption),
    };
    var area = window.clientGeometry;
    if (area && typeof area.x === "number") {
        traits.x = Math.round(area.x);
        traits.y = Math.round(area.y);
        traits.width = Math.round(area.width);
        traits.height = Math.round(area.height);
    }
    return traits;
}

// The report as one JSON text; a window being removed is left out even while KWin still lists it.
function windowReport(workspace, removed, idOf) {
    var windows = allWindows(workspace);
    var listed = [];
    for (var i = 0; i < windows.length; ++i) {
        var window = windows[i];
        if (window === removed || !isListed(window))
            continue;
        var row = {
            id: idOf(window),
            // A Wayland window's desktop file name is its app id; an X11 one's, where it names one, its entry.
            instance: text(window.desktopFileName) || text(window.resourceName),
            windowClass: text(window.resourceClass),
            pid: window.pid > 0 ? window.pid : 0,
            // An Xwayland window's X11 id, by which Vesperan asks Xwayland for a process the window does not name.
            x11Window: x11WindowId(window),
        };
        // KWin 6 tells no X11 window apart, and its pid for one is the window's own unproven claim: Vesperan looks
        // for every window among Xwayland's, where a window that names no process must be found under KWin 5 too.
        if (row.x11Window === 0 && (row.pid === 0 || isPlasma6(workspace)))
            row.x11 = x11Traits(window);
        listed.push(row);
    }
    var active = activeWindow(workspace);
    var activeListed = Boolean(active) && active !== removed && isListed(active);
    return JSON.stringify({
        windows: listed,
        active: activeListed && active.pid > 0 ? active.pid : 0,
        activeWindow: activeListed ? idOf(active) : "",
    });
}

// Reports now and after every change, through send(text).
function follow(workspace, send) {
    var ids = new Map();
    var nextId = 1;
    function idOf(window) {
        if (!ids.has(window))
            ids.set(window, String(nextId++));
        return ids.get(window);
    }
    var plasma6 = isPlasma6(workspace);
    var activated = plasma6 ? workspace.windowActivated : workspace.clientActivated;
    var added = plasma6 ? workspace.windowAdded : workspace.clientAdded;
    var removed = plasma6 ? workspace.windowRemoved : workspace.clientRemoved;
    activated.connect(function () {
        send(windowReport(workspace, null, idOf));
    });
    added.connect(function () {
        send(windowReport(workspace, null, idOf));
    });
    removed.connect(function (window) {
        send(windowReport(workspace, window, idOf));
        ids.delete(window);
    });
    send(windowReport(workspace, null, idOf));
}

follow(workspace, function (report) {
    callDBus(VESPERAN_SERVICE, VESPERAN_PATH, VESPERAN_INTERFACE, "Update", report);
});
