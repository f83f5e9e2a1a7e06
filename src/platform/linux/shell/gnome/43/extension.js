// Vesperan's window report for GNOME Shell 43 and 44: the service in windows.js over the shell's own objects.
'use strict';

const { Gio, Meta, Shell } = imports.gi;
const Me = imports.misc.extensionUtils.getCurrentExtension();
const Windows = Me.imports.windows;

class VesperanWindows {
    enable() {
        this._service = Windows.shellWindowService({ global, Meta, Shell });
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
