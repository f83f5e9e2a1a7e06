// Vesperan's window report: hands the shell's display, window tracker and windows to the service in windows.js.
'use strict';

const { Gio, Meta, Shell } = imports.gi;
const Me = imports.misc.extensionUtils.getCurrentExtension();
const Windows = Me.imports.windows;

class VesperanWindows {
    enable() {
        this._service = new Windows.WindowService({
            display: global.display,
            tracker: Shell.WindowTracker.get_default(),
            windowTypes: [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG, Meta.WindowType.MODAL_DIALOG,
                Meta.WindowType.UTILITY],
            windows: global.get_window_actors().map(actor => actor.get_meta_window()),
            mainLoop: Windows.glibMainLoop,
        }, () => global.get_current_time());
        this._service.start(Gio.BusType.SESSION);
    }

    disable() {
        this._service.stop();
        this._service = null;
    }
}

function init() {
    return new VesperanWindows();
}
