// The GNOME Shell extension's window service and the KWin script, run in gjs over stand-ins for the objects the
// shell and KWin hand them. Usage: gjs ShellScriptsTest.js <folder of the shell scripts>
'use strict';

const { Gio, GLib } = imports.gi;
const System = imports.system;

const shellFolder = ARGV[0];
imports.searchPath.unshift(`${shellFolder}/gnome`);
const Windows = imports.windows;
imports.searchPath.unshift(GLib.path_get_dirname(System.programPath));
const { Signals, FakeWindow, FakeTracker, NORMAL, DOCK, DIALOG, POPUP_MENU } = imports.shellFakes;
const LISTED_TYPES = [NORMAL, DIALOG];

let failures = 0;
function check(name, actual, expected) {
    const actualText = JSON.stringify(actual);
    const expectedText = JSON.stringify(expected);
    if (actualText === expectedText)
        return;
    failures++;
    printerr(`FAILED ${name}\n  actual:   ${actualText}\n  expected: ${expectedText}`);
}

class ManualMainLoop {
    constructor() {
        this.pending = new Map();
        this._nextId = 1;
    }
    schedule(callback) {
        const id = this._nextId++;
        this.pending.set(id, callback);
        return id;
    }
    cancel(id) {
        this.pending.delete(id);
    }
    runPending() {
        const callbacks = [...this.pending.values()];
        this.pending.clear();
        callbacks.forEach(callback => callback());
    }
}

function gnomeDesktop() {
    const display = new Signals();
    display.focus_window = null;
    const tracker = new FakeTracker();
    const mainLoop = new ManualMainLoop();
    return { display, tracker, mainLoop };
}

function testApplicationIds() {
    const tracker = new FakeTracker();
    const cases = [
        ['a desktop id loses .desktop', 'org.example.Alpha.desktop', 'alpha', 'org.example.Alpha'],
        ['an id without the suffix stays', 'beta', 'Beta', 'beta'],
        ['a made-up id gives way to the WM class', 'window:12', 'gamma-app', 'gamma-app'],
        ['no app: the WM class', null, 'delta', 'delta'],
        ['nothing known', null, null, ''],
    ];
    for (const [name, appId, wmClass, expected] of cases) {
        const window = new FakeWindow(1, wmClass, 10);
        if (appId)
            tracker.apps.set(window, appId);
        const { display, mainLoop } = gnomeDesktop();
        const watch = new Windows.WindowWatch({ display, tracker, windowTypes: LISTED_TYPES, windows: [window],
            mainLoop, onChange: () => {} });
        watch.start();
        check(`application id: ${name}`, watch.rows()[0][1], expected);
        watch.stop();
    }
}

function testWatch() {
    const { display, tracker, mainLoop } = gnomeDesktop();
    const editor = new FakeWindow(5, 'editor', 101);
    const menu = new FakeWindow(6, 'editor', 101, { type: POPUP_MENU, overrideRedirect: true });
    const panel = new FakeWindow(2, 'panel', 102, { type: DOCK });
    let changes = 0;
    const watch = new Windows.WindowWatch({ display, tracker, windowTypes: LISTED_TYPES,
        windows: [editor, menu, panel], mainLoop, onChange: () => changes++ });
    watch.start();
    display.focus_window = editor;
    check('what exists at start, menus and docks left out', watch.rows(), [[5, 'editor', 101, true]]);
    check('nothing is reported before a change', changes, 0);

    // A new window that takes the focus at once, its app matched later: one report for the burst.
    const terminal = new FakeWindow(3, 'org.example.Terminal', -1);
    const dialog = new FakeWindow(7, 'editor', 101, { type: DIALOG });
    display.emit('window-created', terminal);
    display.emit('window-created', dialog);
    display.focus_window = terminal;
    display.emit('notify::focus-window');
    tracker.emit('tracked-windows-changed');
    check('a burst waits for the main loop', changes, 0);
    mainLoop.runPending();
    check('one report per burst', changes, 1);
    check('rows in the order windows were made, unknown pid as 0', watch.rows(),
        [[3, 'org.example.Terminal', 0, true], [5, 'editor', 101, false], [7, 'editor', 101, false]]);

    // Only listed windows of the process close; the shell's own and unknown processes are refused.
    check('the shell itself', watch.close(101, 101, 1), 0);
    check('closing the editor', watch.close(101, 999, 4242), 2);
    check('its windows were asked', [editor.deletedAt, dialog.deletedAt, menu.deletedAt], [[4242], [4242], []]);
    check('a process without listed windows', watch.close(102, 999, 1), 0);
    check('no process', watch.close(0, 999, 1), 0);
    check('the panel was never asked', panel.deletedAt, []);

    editor.emit('unmanaged');
    mainLoop.runPending();
    check('a closed window is gone', watch.rows(), [[3, 'org.example.Terminal', 0, true], [7, 'editor', 101, false]]);
    check('and reported', changes, 2);
    check('its handler went with it', editor.handlerCount, 0);

    display.emit('notify::focus-window');
    watch.stop();
    mainLoop.runPending();
    check('nothing is reported after stopping', changes, 2);
    check('every handler is disconnected',
        [display.handlerCount, tracker.handlerCount, terminal.handlerCount, dialog.handlerCount], [0, 0, 0, 0]);
}

// The service on the private session bus, called as Vesperan calls it.
function testService() {
    const { display, tracker } = gnomeDesktop();
    const editor = new FakeWindow(5, 'editor', 101);
    display.focus_window = editor;
    const service = new Windows.WindowService({ display, tracker, windowTypes: LISTED_TYPES, windows: [editor],
        mainLoop: Windows.glibMainLoop }, () => 777);
    const loop = new GLib.MainLoop(null, false);
    const timeout = GLib.timeout_add_seconds(GLib.PRIORITY_DEFAULT, 20, () => {
        check('the bus answered in time', false, true);
        loop.quit();
        return GLib.SOURCE_REMOVE;
    });
    const results = {};
    const bus = Gio.bus_get_sync(Gio.BusType.SESSION, null);
    const call = (method, parameters, then) => bus.call(Windows.BUS_NAME, Windows.OBJECT_PATH,
        'com.vesper.ShellWindows', method, parameters, null, Gio.DBusCallFlags.NONE, -1, null, (_bus, result) => {
            try {
                then(bus.call_finish(result).deep_unpack());
            } catch (error) {
                then(Gio.DBusError.get_remote_error(error));
            }
        });

    const watchId = Gio.bus_watch_name(Gio.BusType.SESSION, Windows.BUS_NAME, Gio.BusNameWatcherFlags.NONE, () => {
        call('GetWindows', null, windows => {
            results.windows = windows.map(row => row.deep_unpack ? row.deep_unpack() : row);
            call('CloseWindows', new GLib.Variant('(u)', [101]), closed => {
                results.closed = closed;
                call('CloseWindows', new GLib.Variant('(u)', [555]), refused => {
                    results.refused = refused;
                    bus.signal_subscribe(Windows.BUS_NAME, 'com.vesper.ShellWindows', 'WindowsChanged',
                        Windows.OBJECT_PATH, null, Gio.DBusSignalFlags.NONE, () => {
                            results.signalled = true;
                            loop.quit();
                        });
                    // The subscription reaches the bus before this call's answer, so the signal finds it.
                    call('GetWindows', null, () => display.emit('window-created', new FakeWindow(8, 'new', 103)));
                });
            });
        });
    }, null);
    service.start(Gio.BusType.SESSION);
    loop.run();
    GLib.source_remove(timeout);
    Gio.bus_unwatch_name(watchId);
    service.stop();

    check('GetWindows over the bus', results.windows, [[[5, 'editor', 101, true]]]);
    check('CloseWindows of a shown process', results.closed, [1]);
    check('the close carried the shell time', editor.deletedAt, [777]);
    check('CloseWindows of another process is refused', results.refused, Windows.UNKNOWN_PROCESS_ERROR);
    check('WindowsChanged is signalled', results.signalled, true);
}

// KWin's `workspace` in Plasma 5 ("clients") or Plasma 6 ("windows") naming.
function kwinWorkspace(plasma6) {
    const signal = () => {
        const callbacks = [];
        return { connect: callback => callbacks.push(callback), fire: (...args) => callbacks.forEach(c => c(...args)) };
    };
    const workspace = { windows: [], active: null };
    const names = plasma6 ? ['windowList', 'activeWindow', 'windowActivated', 'windowAdded', 'windowRemoved']
        : ['clientList', 'activeClient', 'clientActivated', 'clientAdded', 'clientRemoved'];
    workspace[names[0]] = () => workspace.windows.slice();
    Object.defineProperty(workspace, names[1], { get: () => workspace.active });
    [workspace.activated, workspace.added, workspace.removed] = [signal(), signal(), signal()];
    workspace[names[2]] = workspace.activated;
    workspace[names[3]] = workspace.added;
    workspace[names[4]] = workspace.removed;
    return workspace;
}

function kwinWindow(resourceClass, resourceName, pid, { desktopFileName = '', normalWindow = true, dialog = false,
    asBytes = false } = {}) {
    const bytes = text => new Uint8Array([...text].map(character => character.charCodeAt(0))).buffer;
    return { resourceClass: asBytes ? bytes(resourceClass) : resourceClass,
        resourceName: asBytes ? bytes(resourceName) : resourceName, desktopFileName, pid, normalWindow, dialog };
}

function testKWinScript() {
    const [, contents] = GLib.file_get_contents(`${shellFolder}/kwin/main.js`);
    const script = new TextDecoder().decode(contents);
    for (const plasma6 of [false, true]) {
        const version = plasma6 ? 'Plasma 6' : 'Plasma 5';
        const workspace = kwinWorkspace(plasma6);
        // Plasma 5 hands X11 names over as byte arrays.
        const editor = kwinWindow('Editor', 'editor', 101, { asBytes: !plasma6 });
        const panel = kwinWindow('plasmashell', 'plasmashell', 102, { normalWindow: false });
        workspace.windows = [editor, panel];
        workspace.active = editor;
        const sent = [];
        new Function('workspace', 'callDBus', script)(workspace, (...args) => sent.push(args));
        const reports = () => sent.map(args => JSON.parse(args[4]));

        check(`${version}: calls Vesperan's service`, sent[0].slice(0, 4),
            ['com.vesper.KWinWindows', '/com/vesper/KWinWindows', 'com.vesper.KWinWindows', 'Update']);
        check(`${version}: reports at once, panels left out`, reports(),
            [{ windows: [{ id: '1', instance: 'editor', windowClass: 'Editor', pid: 101 }], active: 101 }]);

        const terminal = kwinWindow('org.example.Terminal', 'org.example.Terminal', 0,
            { desktopFileName: 'org.example.Terminal', dialog: true, normalWindow: false });
        workspace.windows.push(terminal);
        workspace.added.fire(terminal);
        workspace.active = terminal;
        workspace.activated.fire(terminal);
        const withTerminal = [{ id: '1', instance: 'editor', windowClass: 'Editor', pid: 101 },
            { id: '2', instance: 'org.example.Terminal', windowClass: 'org.example.Terminal', pid: 0 }];
        check(`${version}: a new window and its activation`, reports().slice(1),
            [{ windows: withTerminal, active: 101 }, { windows: withTerminal, active: 0 }]);

        // KWin may still list, and have active, the window it removes.
        workspace.removed.fire(terminal);
        workspace.windows = workspace.windows.filter(window => window !== terminal);
        workspace.active = null;
        workspace.activated.fire(null);
        check(`${version}: a removed window is left out at once`, reports().slice(3),
            [{ windows: [withTerminal[0]], active: 0 }, { windows: [withTerminal[0]], active: 0 }]);

        workspace.windows.push(terminal);
        workspace.added.fire(terminal);
        check(`${version}: a window seen again is a new one`, reports()[5].windows.map(window => window.id), ['1', '3']);
    }
}

// What only GNOME Shell can run is at least read as GNOME Shell 43 and 44 read it.
function testExtensionFiles() {
    const read = name => new TextDecoder().decode(GLib.file_get_contents(`${shellFolder}/gnome/${name}`)[1]);
    let parsed = true;
    try {
        new Function(read('extension.js'));
    } catch (error) {
        printerr(error);
        parsed = false;
    }
    check('extension.js parses', parsed, true);
    const metadata = JSON.parse(read('metadata.json'));
    check('metadata names the extension and the shells', [metadata.uuid, metadata['shell-version']],
        ['vesperan-windows@vesperan.app', ['43', '44']]);
    check('the extension keeps reporting on the lock screen', metadata['session-modes'], ['user', 'unlock-dialog']);
}

testExtensionFiles();
testApplicationIds();
testWatch();
testService();
testKWinScript();
if (failures > 0) {
    printerr(`${failures} checks failed`);
    System.exit(1);
}
print('all checks passed');
