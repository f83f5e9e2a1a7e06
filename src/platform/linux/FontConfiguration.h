#pragma once

namespace vesper::platform {

/// Loads fontconfig's configuration and font list, as Qt does at its first use of a font (tens of milliseconds on a
/// desktop with many fonts): called on a thread of its own at the start, it spares the window's thread that wait. The
/// configuration is the process's one, loaded once whoever asks first; fontconfig is safe to use from any thread.
/// Nothing is done where the process has no fontconfig (Qt brings it in on Linux). Returns whether it is loaded.
bool loadFontConfiguration();

} // namespace vesper::platform
