#include "platform/Modules.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace vesper::platform {

namespace {

/// The folder of the running executable, with its trailing slash; empty when it cannot be read.
QByteArray executableFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return {};
    const QByteArray executable(path, length);
    return executable.left(executable.lastIndexOf('/') + 1);
}

/// The folders the dynamic linker looks in for the running executable's libraries, its own RUNPATH among them.
QStringList librarySearchFolders()
{
    void* executable = ::dlopen(nullptr, RTLD_NOW);
    if (!executable)
        return {};
    QStringList folders;
    Dl_serinfo size;
    if (::dlinfo(executable, RTLD_DI_SERINFOSIZE, &size) == 0) {
        const auto storage = std::make_unique<char[]>(size.dls_size);
        auto* info = reinterpret_cast<Dl_serinfo*>(storage.get());
        *info = size;
        if (::dlinfo(executable, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned int i = 0; i < info->dls_cnt; ++i)
                folders.append(QFile::decodeName(info->dls_serpath[i].dls_name));
        }
    }
    ::dlclose(executable);
    return folders;
}

} // namespace

QStringList helperProgramFolders()
{
    QStringList folders{QFile::decodeName(executableFolder())};
    folders += librarySearchFolders();
    folders.removeAll(QString());
    // Beside the executable it ends in a slash; the library path's folders do not.
    for (QString& folder : folders) {
        if (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
    }
    folders.removeDuplicates();
    return folders;
}

QString helperProgramPath(const QString& programFileName)
{
    for (const QString& folder : helperProgramFolders()) {
        const QFileInfo candidate(folder + u'/' + programFileName);
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return {};
}

void* moduleFunction(const char* moduleFileName, const char* functionName, QString* error)
{
    // dlopen counts its own references; the lock keeps two first uses from reading each other's dlerror().
    static std::mutex opening;
    std::lock_guard lock(opening);
    void* module = nullptr;
    const QByteArray beside = executableFolder() + moduleFileName;
    if (::access(beside.constData(), F_OK) == 0)
        module = ::dlopen(beside.constData(), RTLD_NOW | RTLD_LOCAL);
    else
        module = ::dlopen(moduleFileName, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        if (error)
            *error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    void* function = ::dlsym(module, functionName);
    if (!function && error)
        *error = QString::fromLocal8Bit(::dlerror());
    return function;
}

} // namespace vesper::platform
