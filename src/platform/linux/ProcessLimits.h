#pragma once

namespace vesper::platform {

/// Raises the process's limit of open files to the most it may have (its hard limit), as a program that serves
/// connections does: the files that a burst of connections takes then leave room for the program's own. Returns the
/// limit in force afterwards. Call once, early in main.
long long raiseOpenFileLimit();

} // namespace vesper::platform
