// Stand-ins for what GNOME Shell hands its extensions: windows, the window tracker, signals; and the extension's
// window service in either of its forms.
import GLib from 'gi://GLib';

// Objects with GObject-style signals: connect(name, callback) -> id, disconnect(id), emit(name, ...arguments).
export class Signals {
    constructor() {
        this._handlers = new Map();
        this._nextId = 1;
    }
    connect(name, callback) {
        const id = this._nextId++;
        this._handlers.set(id, { name, callback });
        return id;
    }
    disconnect(id) {
        if (!this._handlers.delete(id))
            throw new Error(`no handler ${id}`);
    }
    emit(name, ...args) {
        for (const { name: handled, callback } of [...this._handlers.values()]) {
            if (handled === name)
                callback(this, ...args);
        }
    }
    get handlerCount() {
        return this._handlers.size;
    }
}

export const NORMAL = 0, DOCK = 2, DIALOG = 3, MODAL_DIALOG = 4, UTILITY = 5, POPUP_MENU = 9;

// overrideRedirect null: a window of a shell that no longer says (an X11 notion).
export class FakeWindow extends Signals {
    constructor(sequence, wmClass, pid, { type = NORMAL, overrideRedirect = false } = {}) {
        super();
        Object.assign(this, { sequence, wmClass, pid, type, overrideRedirect, deletedAt: [] });
        if (overrideRedirect === null)
            this.is_override_redirect = undefined;
    }
    get_stable_sequence() { return this.sequence; }
    get_wm_class() { return this.wmClass; }
    get_pid() { return this.pid; }
    get_window_type() { return this.type; }
    is_override_redirect() { return this.overrideRedirect; }
    delete(time) { this.deletedAt.push(time); }
}

export class FakeTracker extends Signals {
    constructor() {
        super();
        this.apps = new Map();
    }
    get_window_app(window) {
        const id = this.apps.get(window);
        return id ? { get_id: () => id } : null;
    }
}

// A display whose focus the test sets.
export class FakeDisplay extends Signals {
    constructor() {
        super();
        this.focus_window = null;
    }
    focus(window) {
        this.focus_window = window;
        this.emit('notify::focus-window');
    }
}

// The window service of the extension written into this folder: an ES module for GNOME Shell 45 and later, a
// script for 43 and 44, as its metadata says.
export async function loadWindowService(folder) {
    const [, metadata] = GLib.file_get_contents(`${folder}/metadata.json`);
    const versions = JSON.parse(new TextDecoder().decode(metadata))['shell-version'];
    if (versions.some(version => Number.parseInt(version) >= 45))
        return import(`file://${folder}/windows.js`);
    imports.searchPath.unshift(folder);
    const service = imports.windows;
    imports.searchPath.shift();
    return service;
}
