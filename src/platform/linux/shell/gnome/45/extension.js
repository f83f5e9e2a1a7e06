// Vesperan's window report for GNOME Shell 45 and later: the service in windows.js over the shell's own objects.
import Gio from 'gi://Gio';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import { Extension } from 'resource:///org/gnome/shell/extensions/extension.js';

import { shellWindowService } from './windows.js';

export default class VesperanWindows extends Extension {
    enable() {
        this._service = shellWindowService({ global, Meta, Shell });
        this._service.start(Gio.BusType.SESSION);
    }

    disable() {
        this._service.stop();
        this._service = null;
    }
}
