#pragma once

#include <QString>
#include <QStringList>

namespace vesper::platform {

/// A function of a module shipped beside the executable and opened on first use, so that the libraries only it
/// needs (a media stack, a TLS stack) come into the process only once something asks for them. The module is looked
/// for beside the running executable, then by name along the executable's own library path. Opened once and kept
/// for the life of the process. Null when it could not be opened or has no such function; `error` then says why.
void* moduleFunction(const char* moduleFileName, const char* functionName, QString* error = nullptr);

/// The path of a helper program shipped beside the executable, looked for the same way as a module: beside the
/// running executable, then in the folders of the executable's own library path. Empty when it is nowhere.
QString helperProgramPath(const QString& programFileName);
/// The folders helperProgramPath() looks in, in its order.
QStringList helperProgramFolders();

} // namespace vesper::platform
