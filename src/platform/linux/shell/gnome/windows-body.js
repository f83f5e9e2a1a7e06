// The windows GNOME Shell manages, as Vesperan sees them: the application that owns each, its process and
// whether it has the focus, published on the session bus. Everything the shell owns is handed in, so that this
// runs outside the shell as well.
//
// This is the body of windows.js in both forms of the extension: the build puts it between the imports and exports
// of each form (scripts for GNOME Shell 43 and 44, ES modules from 45), which give it Gio and GLib.

var BUS_NAME = 'com.vesper.ShellWindows';
var OBJECT_PATH = '/com/vesper/ShellWindows';
var UNKNOWN_PROCESS_ERROR = 'com.vesper.ShellWindows.Error.UnknownProcess';
var ACCESS_DENIED_ERROR = 'com.vesper.ShellWindows.Error.AccessDenied';
// The name Vesperan owns on the session bus: only its owner may close windows.
var APP_BUS_NAME = 'com.vesper.app';

var INTERFACE_XML = `
<node>
  <interface name="com.vesper.ShellWindows">
    <method name="GetWindows">
      <arg type="a(usub)" name="windows" direction="out"/>
    </method>
    <method name="CloseWindows">
      <arg type="u" name="pid" direction="in"/>
      <arg type="u" name="closed" direction="out"/>
    </method>
    <signal name="WindowsChanged"/>
  </interface>
</node>`;

const DESKTOP_SUFFIX = '.desktop';

// The application id of a window: the desktop id the shell matched it to, else its WM class (a Wayland app id).
function applicationId(window, tracker) {
    const app = tracker.get_window_app(window);
    const id = app ? app.get_id() : null;
    // Windows the shell could not match get made-up "window:N" ids, which name nothing installed.
    if (id && !id.startsWith('window:'))
        return id.endsWith(DESKTOP_SUFFIX) ? id.slice(0, -DESKTOP_SUFFIX.length) : id;
    return window.get_wm_class() || '';
}

function processId(window) {
    const pid = window.get_pid();
    return pid > 0 ? pid : 0;
}

// Menus, tooltips and the shell's own surfaces are no application windows. A shell whose windows no longer say
// whether they are X11 override-redirect ones leaves that to the window type.
function isListed(window, windowTypes) {
    const overrideRedirect = typeof window.is_override_redirect === 'function' && window.is_override_redirect();
    return !overrideRedirect && windowTypes.includes(window.get_window_type());
}

// One row per application window in the order they were made: [window id, app id, pid, focused].
function windowRows(windows, focusWindow, tracker, windowTypes) {
    return windows
        .filter(window => isListed(window, windowTypes))
        .sort((first, second) => first.get_stable_sequence() - second.get_stable_sequence())
        .map(window => [window.get_stable_sequence(), applicationId(window, tracker), processId(window),
            window === focusWindow]);
}

// The windows a close request for this process may reach: only those listed, never the shell's own.
function windowsOfProcess(windows, pid, windowTypes, shellPid) {
    if (pid <= 0 || pid === shellPid)
        return [];
    return windows.filter(window => isListed(window, windowTypes) && processId(window) === pid);
}

// Follows the shell's windows and reports each burst of changes once, from the main loop.
var WindowWatch = class {
    // display: the shell's MetaDisplay; tracker: its Shell.WindowTracker; windows: those that exist already;
    // mainLoop: { schedule(callback) -> id, cancel(id) }.
    constructor({ display, tracker, windowTypes, windows, mainLoop, onChange }) {
        this._display = display;
        this._tracker = tracker;
        this._windowTypes = windowTypes;
        this._initialWindows = windows;
        this._mainLoop = mainLoop;
        this._onChange = onChange;
        this._windows = new Map();
        this._handlers = [];
        this._pending = 0;
    }

    start() {
        this._connect(this._display, 'window-created', (_display, window) => {
            this._watchWindow(window);
            this._changed();
        });
        this._connect(this._display, 'notify::focus-window', () => this._changed());
        // A Wayland window may name its app id after it appeared: the tracker then matches it again.
        this._connect(this._tracker, 'tracked-windows-changed', () => this._changed());
        for (const window of this._initialWindows)
            this._watchWindow(window);
        this._initialWindows = [];
    }

    stop() {
        for (const [object, id] of this._handlers)
            object.disconnect(id);
        this._handlers = [];
        for (const [window, id] of this._windows)
            window.disconnect(id);
        this._windows.clear();
        if (this._pending)
            this._mainLoop.cancel(this._pending);
        this._pending = 0;
    }

    rows() {
        return windowRows([...this._windows.keys()], this._display.focus_window, this._tracker, this._windowTypes);
    }

    // Asks each window of the process to close, as its close button does; the number asked.
    close(pid, shellPid, time) {
        const windows = windowsOfProcess([...this._windows.keys()], pid, this._windowTypes, shellPid);
        for (const window of windows)
            window.delete(time);
        return windows.length;
    }

    _connect(object, signal, callback) {
        this._handlers.push([object, object.connect(signal, callback)]);
    }

    _watchWindow(window) {
        if (this._windows.has(window))
            return;
        this._windows.set(window, window.connect('unmanaged', () => {
            window.disconnect(this._windows.get(window));
            this._windows.delete(window);
            this._changed();
        }));
    }

    _changed() {
        if (this._pending)
            return;
        this._pending = this._mainLoop.schedule(() => {
            this._pending = 0;
            this._onChange();
        });
    }
};

var glibMainLoop = {
    schedule(callback) {
        return GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
            callback();
            return GLib.SOURCE_REMOVE;
        });
    },
    cancel(id) {
        GLib.source_remove(id);
    },
};

// The watch published under BUS_NAME: GetWindows, CloseWindows and the WindowsChanged signal.
var WindowService = class {
    // watchOptions: what WindowWatch takes, without onChange; currentTime() gives the time of a close request.
    constructor(watchOptions, currentTime) {
        this._watch = new WindowWatch({ ...watchOptions, onChange: () => this._emitChanged() });
        this._currentTime = currentTime;
        this._shellPid = new Gio.Credentials().get_unix_pid();
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._ownerId = 0;
        this._isExported = false;
    }

    start(busType) {
        this._watch.start();
        // The object is there before the name, so that whoever sees the name can call it.
        this._ownerId = Gio.bus_own_name(busType, BUS_NAME, Gio.BusNameOwnerFlags.NONE,
            connection => {
                this._exported.export(connection, OBJECT_PATH);
                this._isExported = true;
            }, null, null);
    }

    stop() {
        if (this._ownerId)
            Gio.bus_unown_name(this._ownerId);
        this._ownerId = 0;
        if (this._isExported)
            this._exported.unexport();
        this._isExported = false;
        this._watch.stop();
    }

    GetWindows() {
        return this._watch.rows();
    }

    CloseWindowsAsync([pid], invocation) {
        this._whenCallerIsApp(invocation, isApp => {
            if (!isApp) {
                invocation.return_dbus_error(ACCESS_DENIED_ERROR, 'Only Vesperan may close windows');
                return;
            }
            const closed = this._watch.close(pid, this._shellPid, this._currentTime());
            if (closed === 0) {
                invocation.return_dbus_error(UNKNOWN_PROCESS_ERROR, `No window of process ${pid} is shown`);
                return;
            }
            invocation.return_value(new GLib.Variant('(u)', [closed]));
        });
    }

    // Anyone on the session bus may call; only the unique name that owns Vesperan's own name is Vesperan. Asked of
    // the bus at each request, so that a Vesperan that restarted is recognised and one that quit is not.
    _whenCallerIsApp(invocation, then) {
        invocation.get_connection().call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetNameOwner', new GLib.Variant('(s)', [APP_BUS_NAME]), new GLib.VariantType('(s)'),
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                let owner = null;
                try {
                    [owner] = connection.call_finish(result).deep_unpack();
                } catch (_error) {
                    // Nobody owns the name: Vesperan is not running.
                }
                then(owner !== null && owner === invocation.get_sender());
            });
    }

    _emitChanged() {
        this._exported.emit_signal('WindowsChanged', null);
    }
};

// The service over what GNOME Shell hands its extensions: its `global`, and the Meta and Shell libraries. A close is
// stamped by a round trip to the display server: outside an input event global.get_current_time() is 0, for which
// Mutter refuses to ping the window, so one that hangs instead of closing would never be noticed.
function shellWindowService({ global, Meta, Shell }) {
    return new WindowService({
        display: global.display,
        tracker: Shell.WindowTracker.get_default(),
        windowTypes: [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG, Meta.WindowType.MODAL_DIALOG,
            Meta.WindowType.UTILITY],
        windows: global.get_window_actors().map(actor => actor.get_meta_window()),
        mainLoop: glibMainLoop,
    }, () => global.display.get_current_time_roundtrip());
}
