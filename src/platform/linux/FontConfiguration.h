#pragma once

namespace vesper::platform {

/// Loads fontconfig's configuration and font list, as Qt does at its first use of a font (tens of milliseconds on a
/// desktop with many fonts): called on a thread of its own at the start, it spares the window's thread that wait. The
/// configuration is the process's one, loaded once whoever asks first; fontconfig is safe to use from any thread.
/// Nothing is done where the process has no fontconfig (Qt brings it in on Linux). Returns whether it is loaded.
bool loadFontConfiguration();

/// Fills Qt's list of the installed fonts, which it keeps for the whole process, as the window's first text would.
/// No font engine is made: those stay with the thread that makes them and would only take memory here. Needs Qt's
/// application; safe beside the window's thread, whose font work waits for Qt's font lock until this is done. Returns
/// the number of families listed.
int loadQtFontLists();

} // namespace vesper::platform
