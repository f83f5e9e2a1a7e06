// The GNOME Shell extension in both its forms and the KWin script, run in gjs over stand-ins for the objects the
// shell and KWin hand them. Usage: gjs -m ShellScriptsTest.js <folder of the shell scripts as built>
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

import {
    Signals, FakeWindow, FakeTracker, NORMAL, DOCK, DIALOG, MODAL_DIALOG, UTILITY, POPUP_MENU, loadWindowService,
} from './shellFakes.js';

const shellFolder = System.programArgs[0];
const LISTED_TYPES = [NORMAL, DIALOG];
// Each form of the extension, by the folder the build writes it to.
const FORMS = [['GNOME Shell 43-44', 'gnome-43'], ['GNOME Shell 45+', 'gnome-45']];

let failures = 0;
function check(name, actual, expected) {
    const actualText = JSON.stringify(actual);
    const expectedText = JSON.stringify(expected);
    if (actualText === expectedText)
        return;
    failures++;
    printerr(`FAILED ${name}\n  actual:   ${actualText}\n  expected: ${expectedText}`);
}

function read(path) {
    return new TextDecoder().decode(GLib.file_get_contents(path)[1]);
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

// The suite's time scale, as the C++ tests read it: VESPER_TEST_TIME_SCALE when set, otherwise the machine's load per
// core, between 1 and 10.
function timeScale() {
    let scale = Number.parseFloat(GLib.getenv('VESPER_TEST_TIME_SCALE') ?? '');
    if (!Number.isFinite(scale)) {
        const [, load] = GLib.file_get_contents('/proc/loadavg');
        scale = Number.parseFloat(new TextDecoder().decode(load)) / GLib.get_num_processors();
    }
    return Math.min(Math.max(scale, 1), 10);
}
const WAIT_SECONDS = Math.ceil(20 * timeScale());

// What a promise gives, or "timed out" after 20 seconds on a calm machine, so that a silent bus fails the checks
// instead of hanging.
function within(promise) {
    let timeout = 0;
    const timer = new Promise(resolve => {
        timeout = GLib.timeout_add_seconds(GLib.PRIORITY_DEFAULT, WAIT_SECONDS, () => {
            timeout = 0;
            resolve('timed out');
            return GLib.SOURCE_REMOVE;
        });
    });
    return Promise.race([promise, timer]).finally(() => {
        if (timeout)
            GLib.source_remove(timeout);
    });
}

// A method of the service called as Vesperan calls it; its answer, or the name of the error it returned.
function callService(connection, Windows, method, parameters = null) {
    return within(new Promise(resolve => connection.call(Windows.BUS_NAME, Windows.OBJECT_PATH,
        'com.vesper.ShellWindows', method, parameters, null, Gio.DBusCallFlags.NONE, -1, null, (_bus, result) => {
            try {
                resolve(connection.call_finish(result).recursiveUnpack());
            } catch (error) {
                resolve(Gio.DBusError.get_remote_error(error));
            }
        })));
}

function closeWindows(connection, Windows, pid) {
    return callService(connection, Windows, 'CloseWindows', new GLib.Variant('(u)', [pid]));
}

// Resolves once the name is on the bus (true) or off it (false), as wanted.
function nameOnBus(name, wanted) {
    let watchId = 0;
    return within(new Promise(resolve => {
        watchId = Gio.bus_watch_name(Gio.BusType.SESSION, name, Gio.BusNameWatcherFlags.NONE,
            () => wanted && resolve(true), () => !wanted && resolve(false));
    })).finally(() => Gio.bus_unwatch_name(watchId));
}

// Takes Vesperan's own name on this connection, as Vesperan does; the id to let go of it.
function ownAppName(connection, Windows) {
    let ownerId = 0;
    return within(new Promise(resolve => {
        ownerId = Gio.bus_own_name_on_connection(connection, Windows.APP_BUS_NAME, Gio.BusNameOwnerFlags.NONE,
            () => resolve(ownerId), () => resolve('lost'));
    }));
}

// Someone on the session bus other than Vesperan: a connection of its own.
function foreignConnection() {
    return Gio.DBusConnection.new_for_address_sync(Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, null),
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, null, null);
}

function testApplicationIds(form, Windows) {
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
        check(`${form}: application id: ${name}`, watch.rows()[0][1], expected);
        watch.stop();
    }
}

function testWatch(form, Windows) {
    const { display, tracker, mainLoop } = gnomeDesktop();
    const editor = new FakeWindow(5, 'editor', 101);
    const menu = new FakeWindow(6, 'editor', 101, { type: POPUP_MENU, overrideRedirect: true });
    const panel = new FakeWindow(2, 'panel', 102, { type: DOCK });
    let changes = 0;
    const watch = new Windows.WindowWatch({ display, tracker, windowTypes: LISTED_TYPES,
        windows: [editor, menu, panel], mainLoop, onChange: () => changes++ });
    watch.start();
    display.focus_window = editor;
    check(`${form}: what exists at start, menus and docks left out`, watch.rows(), [[5, 'editor', 101, true]]);
    check(`${form}: nothing is reported before a change`, changes, 0);

    // A new window that takes the focus at once, its app matched later: one report for the burst.
    const terminal = new FakeWindow(3, 'org.example.Terminal', -1);
    const dialog = new FakeWindow(7, 'editor', 101, { type: DIALOG });
    display.emit('window-created', terminal);
    display.emit('window-created', dialog);
    display.focus_window = terminal;
    display.emit('notify::focus-window');
    tracker.emit('tracked-windows-changed');
    check(`${form}: a burst waits for the main loop`, changes, 0);
    mainLoop.runPending();
    check(`${form}: one report per burst`, changes, 1);
    check(`${form}: rows in the order windows were made, unknown pid as 0`, watch.rows(),
        [[3, 'org.example.Terminal', 0, true], [5, 'editor', 101, false], [7, 'editor', 101, false]]);

    // Only listed windows of the process close; the shell's own and unknown processes are refused.
    check(`${form}: the shell itself`, watch.close(101, 101, 1), 0);
    check(`${form}: closing the editor`, watch.close(101, 999, 4242), 2);
    check(`${form}: its windows were asked`, [editor.deletedAt, dialog.deletedAt, menu.deletedAt],
        [[4242], [4242], []]);
    check(`${form}: a process without listed windows`, watch.close(102, 999, 1), 0);
    check(`${form}: no process`, watch.close(0, 999, 1), 0);
    check(`${form}: the panel was never asked`, panel.deletedAt, []);

    editor.emit('unmanaged');
    mainLoop.runPending();
    check(`${form}: a closed window is gone`, watch.rows(),
        [[3, 'org.example.Terminal', 0, true], [7, 'editor', 101, false]]);
    check(`${form}: and reported`, changes, 2);
    check(`${form}: its handler went with it`, editor.handlerCount, 0);

    // The focused window closes and the shell gives the focus to no other: no row is focused.
    terminal.emit('unmanaged');
    display.focus_window = null;
    display.emit('notify::focus-window');
    mainLoop.runPending();
    check(`${form}: nothing focused after the focused window closed`, watch.rows(), [[7, 'editor', 101, false]]);
    check(`${form}: reported once`, changes, 3);

    // Windows of a shell that no longer says whether a window is override-redirect go by their type alone.
    const untold = new FakeWindow(9, 'viewer', 104, { overrideRedirect: null });
    const untoldMenu = new FakeWindow(10, 'viewer', 104, { type: POPUP_MENU, overrideRedirect: null });
    display.emit('window-created', untold);
    display.emit('window-created', untoldMenu);
    check(`${form}: windows that do not say override-redirect`, watch.rows().map(row => row[0]), [7, 9]);

    display.emit('notify::focus-window');
    watch.stop();
    mainLoop.runPending();
    check(`${form}: nothing is reported after stopping`, changes, 3);
    check(`${form}: every handler is disconnected`,
        [display.handlerCount, tracker.handlerCount, terminal.handlerCount, dialog.handlerCount, untold.handlerCount],
        [0, 0, 0, 0, 0]);
}

// The service on the private session bus, called as Vesperan and as a stranger call it.
async function testService(form, Windows) {
    const { display, tracker } = gnomeDesktop();
    const editor = new FakeWindow(5, 'editor', 101);
    display.focus_window = editor;
    const service = new Windows.WindowService({ display, tracker, windowTypes: LISTED_TYPES, windows: [editor],
        mainLoop: Windows.glibMainLoop }, () => 777);
    const bus = Gio.bus_get_sync(Gio.BusType.SESSION, null);
    const stranger = foreignConnection();
    const onBus = nameOnBus(Windows.BUS_NAME, true);
    service.start(Gio.BusType.SESSION);
    check(`${form}: the service is on the bus`, await onBus, true);

    check(`${form}: GetWindows over the bus`, await callService(bus, Windows, 'GetWindows'),
        [[[5, 'editor', 101, true]]]);
    check(`${form}: CloseWindows while Vesperan is not on the bus is refused`, await closeWindows(bus, Windows, 101),
        Windows.ACCESS_DENIED_ERROR);
    const appName = await ownAppName(bus, Windows);
    check(`${form}: CloseWindows from a caller that is not Vesperan is refused`,
        await closeWindows(stranger, Windows, 101), Windows.ACCESS_DENIED_ERROR);
    check(`${form}: refused requests close nothing`, editor.deletedAt, []);
    check(`${form}: CloseWindows of a shown process`, await closeWindows(bus, Windows, 101), [1]);
    check(`${form}: the close carried the shell time`, editor.deletedAt, [777]);
    check(`${form}: CloseWindows of another process is refused`, await closeWindows(bus, Windows, 555),
        Windows.UNKNOWN_PROCESS_ERROR);

    const signalled = within(new Promise(resolve => bus.signal_subscribe(Windows.BUS_NAME, 'com.vesper.ShellWindows',
        'WindowsChanged', Windows.OBJECT_PATH, null, Gio.DBusSignalFlags.NONE, () => resolve(true))));
    // The subscription reaches the bus before this call's answer, so the signal finds it.
    await callService(bus, Windows, 'GetWindows');
    display.emit('window-created', new FakeWindow(8, 'new', 103));
    check(`${form}: WindowsChanged is signalled`, await signalled, true);

    if (typeof appName === 'number')
        Gio.bus_unown_name(appName);
    const offBus = nameOnBus(Windows.BUS_NAME, false);
    service.stop();
    check(`${form}: the service leaves the bus`, await offBus, false);
    stranger.close_sync(null);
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

// Under KWin 5 an X11 window (Xwayland) has its X11 id as windowId; a Wayland one has none, and under KWin 6 no
// window has one. Both give the title and the client area.
function kwinWindow(resourceClass, resourceName, pid, { desktopFileName = '', normalWindow = true, dialog = false,
    asBytes = false, windowId = undefined, caption = '', clientGeometry = undefined } = {}) {
    const bytes = text => new Uint8Array([...text].map(character => character.charCodeAt(0))).buffer;
    const window = { resourceClass: asBytes ? bytes(resourceClass) : resourceClass,
        resourceName: asBytes ? bytes(resourceName) : resourceName, desktopFileName, pid, normalWindow, dialog,
        caption, captionNormal: caption, clientGeometry };
    if (windowId !== undefined)
        window.windowId = windowId;
    return window;
}

function testKWinScript() {
    const [, contents] = GLib.file_get_contents(`${shellFolder}/kwin/main.js`);
    const script = new TextDecoder().decode(contents);
    for (const plasma6 of [false, true]) {
        const version = plasma6 ? 'Plasma 6' : 'Plasma 5';
        const workspace = kwinWorkspace(plasma6);
        // Plasma 5 hands X11 names over as byte arrays.
        const editor = kwinWindow('Editor', 'editor', 101,
            { asBytes: !plasma6, windowId: plasma6 ? undefined : 0x400007 });
        const panel = kwinWindow('plasmashell', 'plasmashell', 102, { normalWindow: false });
        // An X11 window that names no process: KWin 5 gives its X11 id, KWin 6 only what Vesperan finds it by.
        const notice = kwinWindow('Xmessage', 'notice', 0, { asBytes: !plasma6, windowId: plasma6 ? undefined : 0x600011,
            caption: 'Lunch', clientGeometry: { x: 648.0, y: 350.4, width: 70, height: 68 } });
        workspace.windows = [editor, panel, notice];
        workspace.active = editor;
        const sent = [];
        new Function('workspace', 'callDBus', script)(workspace, (...args) => sent.push(args));
        const reports = () => sent.map(args => JSON.parse(args[4]));

        check(`${version}: calls Vesperan's service`, sent[0].slice(0, 4),
            ['com.vesper.KWinWindows', '/com/vesper/KWinWindows', 'com.vesper.KWinWindows', 'Update']);
        // Under KWin 6 a window that names a process may be an X11 one all the same: it is described too.
        const editorRow = plasma6
            ? { id: '1', instance: 'editor', windowClass: 'Editor', pid: 101, x11Window: 0,
                x11: { resourceName: 'editor', caption: '' } }
            : { id: '1', instance: 'editor', windowClass: 'Editor', pid: 101, x11Window: 0x400007 };
        const noticeRow = plasma6
            ? { id: '2', instance: 'notice', windowClass: 'Xmessage', pid: 0, x11Window: 0,
                x11: { resourceName: 'notice', caption: 'Lunch', x: 648, y: 350, width: 70, height: 68 } }
            : { id: '2', instance: 'notice', windowClass: 'Xmessage', pid: 0, x11Window: 0x600011 };
        check(`${version}: reports at once, panels left out`, reports(),
            [{ windows: [editorRow, noticeRow], active: 101, activeWindow: '1' }]);

        const terminal = kwinWindow('org.example.Terminal', 'org.example.Terminal', 0,
            { desktopFileName: 'org.example.Terminal', dialog: true, normalWindow: false });
        workspace.windows.push(terminal);
        workspace.added.fire(terminal);
        workspace.active = terminal;
        workspace.activated.fire(terminal);
        const withTerminal = [editorRow, noticeRow,
            { id: '3', instance: 'org.example.Terminal', windowClass: 'org.example.Terminal', pid: 0, x11Window: 0,
                x11: { resourceName: 'org.example.Terminal', caption: '' } }];
        check(`${version}: a new window and its activation, named by its id where it names no process`,
            reports().slice(1), [{ windows: withTerminal, active: 101, activeWindow: '1' },
                { windows: withTerminal, active: 0, activeWindow: '3' }]);

        // KWin may still list, and have active, the window it removes.
        workspace.removed.fire(terminal);
        workspace.windows = workspace.windows.filter(window => window !== terminal);
        workspace.active = null;
        workspace.activated.fire(null);
        check(`${version}: a removed window is left out at once`, reports().slice(3),
            [{ windows: withTerminal.slice(0, 2), active: 0, activeWindow: '' },
                { windows: withTerminal.slice(0, 2), active: 0, activeWindow: '' }]);

        workspace.windows.push(terminal);
        workspace.added.fire(terminal);
        check(`${version}: a window seen again is a new one`, reports()[5].windows.map(window => window.id),
            ['1', '2', '4']);
    }
}

// What only GNOME Shell 43 and 44 can run is at least read as they read it.
function testScriptExtensionFiles() {
    const folder = `${shellFolder}/gnome-43`;
    let parsed = true;
    try {
        new Function(read(`${folder}/extension.js`));
    } catch (error) {
        printerr(error);
        parsed = false;
    }
    check('GNOME Shell 43-44: extension.js parses', parsed, true);
    const metadata = JSON.parse(read(`${folder}/metadata.json`));
    check('GNOME Shell 43-44: metadata names the extension and the shells', [metadata.uuid, metadata['shell-version']],
        ['vesperan-windows@vesperan.app', ['43', '44']]);
    check('GNOME Shell 43-44: the extension keeps reporting on the lock screen', metadata['session-modes'],
        ['user', 'unlock-dialog']);
}

// The ES-module extension as GNOME Shell 45 and later load it: its default export, made with the metadata, enabled
// and disabled over stand-ins for `global`, Meta, Shell and the shell's Extension class. Those are reached here
// through files of stand-ins that the extension's own specifiers are pointed at.
async function testModuleExtension(Windows) {
    const folder = `${shellFolder}/gnome-45`;
    const metadata = JSON.parse(read(`${folder}/metadata.json`));
    check('GNOME Shell 45+: metadata names the extension and the shells', [metadata.uuid, metadata['shell-version']],
        ['vesperan-windows@vesperan.app', ['45', '46', '47', '48', '49']]);
    check('GNOME Shell 45+: the extension keeps reporting on the lock screen', metadata['session-modes'],
        ['user', 'unlock-dialog']);

    const source = read(`${folder}/extension.js`);
    const standIns = {
        'gi://Meta': ['meta.js', `export default { WindowType: { NORMAL: ${NORMAL}, DIALOG: ${DIALOG}, ` +
            `MODAL_DIALOG: ${MODAL_DIALOG}, UTILITY: ${UTILITY} } };`],
        'gi://Shell': ['shell.js',
            'export default { WindowTracker: { get_default: () => globalThis.standInTracker } };'],
        'resource:///org/gnome/shell/extensions/extension.js': ['extension-base.js',
            'export class Extension { constructor(metadata) { this.metadata = metadata; } }'],
    };
    const specifiers = [...source.matchAll(/^import .* from '([^']+)';$/gm)].map(match => match[1]);
    check('GNOME Shell 45+: the extension imports what the shell offers and its own windows.js', specifiers,
        ['gi://Gio', 'gi://Meta', 'gi://Shell', 'resource:///org/gnome/shell/extensions/extension.js', './windows.js']);
    check('GNOME Shell 45+: neither file uses the older imports',
        [source, read(`${folder}/windows.js`)].map(text => /\bimports\./.test(text)), [false, false]);

    const temporary = GLib.dir_make_tmp('vesper-shell-XXXXXX');
    const written = ['windows.js', 'extension.js'];
    GLib.file_set_contents(`${temporary}/windows.js`, read(`${folder}/windows.js`));
    let pointed = source;
    for (const [specifier, [name, text]] of Object.entries(standIns)) {
        GLib.file_set_contents(`${temporary}/${name}`, text);
        written.push(name);
        pointed = pointed.replace(`'${specifier}'`, `'./${name}'`);
    }
    GLib.file_set_contents(`${temporary}/extension.js`, pointed);

    const display = new Signals();
    const tracker = new FakeTracker();
    const editor = new FakeWindow(5, 'editor', 101);
    const palette = new FakeWindow(6, 'editor', 101, { type: UTILITY });
    const modal = new FakeWindow(7, 'editor', 101, { type: MODAL_DIALOG });
    const menu = new FakeWindow(8, 'editor', 101, { type: POPUP_MENU, overrideRedirect: true });
    display.focus_window = modal;
    // Outside an input event the shell's own time is 0, which Mutter takes as a bad serial and then never pings the
    // window; a round trip to the X server gives a real one.
    display.get_current_time_roundtrip = () => 4321;
    globalThis.standInTracker = tracker;
    globalThis.global = {
        display,
        get_window_actors: () => [menu, modal, editor, palette].map(window => ({ get_meta_window: () => window })),
        get_current_time: () => 0,
    };
    try {
        const { default: VesperanWindows } = await import(`file://${temporary}/extension.js`);
        const { Extension } = await import(`file://${temporary}/extension-base.js`);
        const extension = new VesperanWindows(metadata);
        check('GNOME Shell 45+: the default export is an Extension', extension instanceof Extension, true);

        const bus = Gio.bus_get_sync(Gio.BusType.SESSION, null);
        const onBus = nameOnBus(Windows.BUS_NAME, true);
        extension.enable();
        check('GNOME Shell 45+: enabled, the service is on the bus', await onBus, true);
        check('GNOME Shell 45+: the shell\'s application windows with their processes and focus',
            await callService(bus, Windows, 'GetWindows'),
            [[[5, 'editor', 101, false], [6, 'editor', 101, false], [7, 'editor', 101, true]]]);
        const appName = await ownAppName(bus, Windows);
        check('GNOME Shell 45+: Vesperan closes them at the shell\'s time', await closeWindows(bus, Windows, 101), [3]);
        check('GNOME Shell 45+: the menu is not asked', [editor, palette, modal, menu].map(window => window.deletedAt),
            [[4321], [4321], [4321], []]);
        if (typeof appName === 'number')
            Gio.bus_unown_name(appName);

        const offBus = nameOnBus(Windows.BUS_NAME, false);
        extension.disable();
        check('GNOME Shell 45+: disabled, the service leaves the bus', await offBus, false);
        check('GNOME Shell 45+: and lets go of the shell',
            [display.handlerCount, tracker.handlerCount, editor.handlerCount], [0, 0, 0]);
    } catch (error) {
        check('GNOME Shell 45+: the extension runs', `${error}\n${error.stack}`, 'no error');
    } finally {
        for (const name of written)
            GLib.unlink(`${temporary}/${name}`);
        GLib.rmdir(temporary);
        delete globalThis.global;
        delete globalThis.standInTracker;
    }
}

testScriptExtensionFiles();
for (const [form, folder] of FORMS) {
    const Windows = await loadWindowService(`${shellFolder}/${folder}`);
    testApplicationIds(form, Windows);
    testWatch(form, Windows);
    await testService(form, Windows);
    if (folder === 'gnome-45')
        await testModuleExtension(Windows);
}
testKWinScript();
if (failures > 0) {
    printerr(`${failures} checks failed`);
    System.exit(1);
}
print('all checks passed');
