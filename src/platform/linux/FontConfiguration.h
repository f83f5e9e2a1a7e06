#pragma once

namespace vesper::platform {

/// Loads fontconfig's configuration and font list, as Qt does at its first use of a font (tens of milliseconds on a
/// desktop with many fonts): called on a thread of its own at the start, it spares the window's thread that wait. The
/// configuration is the process's one, loaded once whoever asks first; fontconfig is safe to use from any thread.
/// Nothing is done where the process has no fontconfig (Qt brings it in on Linux). Returns whether it is loaded.
bool loadFontConfiguration();

/// Fills what Qt keeps of the fonts for the whole process, as the window's first text would: the list of installed
/// fonts, and the fallback list of the application's default family (an alias, which Qt resolves through that list
/// at every first use of a size and weight). Font engines stay with the thread that makes them: the one made here to
/// get there serves nothing else. Needs Qt's application; safe beside the window's thread, whose font work waits for
/// Qt's font lock until this is done. Returns the default family's height in pixels.
int loadQtFontLists();

} // namespace vesper::platform
