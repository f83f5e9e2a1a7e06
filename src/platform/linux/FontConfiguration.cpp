#include "platform/linux/FontConfiguration.h"

#include <QFont>
#include <QFontMetrics>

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
    // The first measure of a font fills the list of installed fonts, then resolves the default family.
    return QFontMetrics(QFont()).height();
}

} // namespace vesper::platform
