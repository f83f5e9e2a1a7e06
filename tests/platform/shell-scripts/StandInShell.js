// A stand-in GNOME Shell for Vesperan's tests: the extension's real window service on the session bus, over
// stand-in windows that lines on stdin open, focus and close. It prints "ready" once its name is on the bus and
// "closed <window> <time>" when a window is asked to close.
// Usage: gjs -m StandInShell.js <folder of the installed extension, of either form>
//   open <window> <app id> <pid> | focus <window or 0> | close <window>
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

import { FakeDisplay, FakeTracker, FakeWindow, NORMAL, loadWindowService } from './shellFakes.js';

const Windows = await loadWindowService(System.programArgs[0]);
const display = new FakeDisplay();
const tracker = new FakeTracker();
const windows = new Map();
let time = 1000;
const service = new Windows.WindowService({ display, tracker, windowTypes: [NORMAL], windows: [],
    mainLoop: Windows.glibMainLoop }, () => ++time);

const commands = {
    open(id, appId, pid) {
        const window = new FakeWindow(Number(id), appId, Number(pid));
        window.delete = at => print(`closed ${id} ${at}`);
        windows.set(id, window);
        display.emit('window-created', window);
    },
    focus(id) {
        display.focus(windows.get(id) ?? null);
    },
    close(id) {
        windows.get(id).emit('unmanaged');
        windows.delete(id);
    },
};

const loop = new GLib.MainLoop(null, false);
const input = new Gio.DataInputStream({ base_stream: new Gio.UnixInputStream({ fd: 0, close_fd: false }) });
function readCommand() {
    input.read_line_async(GLib.PRIORITY_DEFAULT, null, (_stream, result) => {
        const [line] = input.read_line_finish_utf8(result);
        if (line === null) {
            loop.quit();
            return;
        }
        const [name, ...args] = line.trim().split(/\s+/);
        if (commands[name])
            commands[name](...args);
        else
            printerr(`unknown command: ${line}`);
        readCommand();
    });
}

Gio.bus_watch_name(Gio.BusType.SESSION, Windows.BUS_NAME, Gio.BusNameWatcherFlags.NONE, () => print('ready'), null);
service.start(Gio.BusType.SESSION);
readCommand();
loop.run();
service.stop();
