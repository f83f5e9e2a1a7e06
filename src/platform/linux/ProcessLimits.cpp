/*
 * Lifts the soft limit on open files to the hard limit, which needs no privilege.
 */
#include "platform/linux/ProcessLimits.h"

#include <sys/resource.h>

namespace vesper::platform {

long long raiseOpenFileLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return -1;
    if (files.rlim_cur < files.rlim_max) {
        const rlim_t before = files.rlim_cur;
        files.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
            files.rlim_cur = before;
    }
    // No limit at all gives -1, as an unreadable limit does; a refused raise gives the old soft
    // limit.
    return files.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long long>(files.rlim_cur);
}

} // namespace vesper::platform
