#include "platform/Modules.h"

#include <QByteArray>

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

} // namespace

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
