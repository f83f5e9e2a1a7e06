// Stand-ins for what GNOME Shell hands its extensions: windows, the window tracker, signals.
'use strict';

// Objects with GObject-style signals: connect(name, callback) -> id, disconnect(id), emit(name, ...arguments).
var Signals = class {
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
};

var NORMAL = 0, DOCK = 2, DIALOG = 3, POPUP_MENU = 9;

var FakeWindow = class extends Signals {
    constructor(sequence, wmClass, pid, { type = NORMAL, overrideRedirect = false } = {}) {
        super();
        Object.assign(this, { sequence, wmClass, pid, type, overrideRedirect, deletedAt: [] });
    }
    get_stable_sequence() { return this.sequence; }
    get_wm_class() { return this.wmClass; }
    get_pid() { return this.pid; }
    get_window_type() { return this.type; }
    is_override_redirect() { return this.overrideRedirect; }
    delete(time) { this.deletedAt.push(time); }
};

var FakeTracker = class extends Signals {
    constructor() {
        super();
        this.apps = new Map();
    }
    get_window_app(window) {
        const id = this.apps.get(window);
        return id ? { get_id: () => id } : null;
    }
};

// A display whose focus the test sets.
var FakeDisplay = class extends Signals {
    constructor() {
        super();
        this.focus_window = null;
    }
    focus(window) {
        this.focus_window = window;
        this.emit('notify::focus-window');
    }
};
