#include "platform/linux/FontConfiguration.h"

#include <QFontDatabase>
#include <QStringList>

#include <dlfcn.h>

namespace vesper::platform {

bool loadFontConfiguration()
{
    // Found among the libraries already loaded rather than linked: the process uses the fontconfig Qt was built with.
    using FcInitFunction = int (*)();
    auto* fcInit = reinterpret_cast<FcInitFunction>(dlsym(RTLD_DEFAULT, "FcInit"));
    return fcInit && fcInit() != 0;
}

int loadQtFontLists()
{
    return static_cast<int>(QFontDatabase::families().size());
}

} // namespace vesper::platform
