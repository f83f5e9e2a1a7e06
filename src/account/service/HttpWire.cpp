/*
 * Opens the wire module once per process, even when several threads ask at once, and gives every
 * caller the same result; a failed opening is kept too, never retried.
 */
#include "account/service/HttpWire.h"

#include "platform/Modules.h"

#include <mutex>

namespace vesper::accountservice {

const HttpWire* httpWire(QString* error)
{
    static std::once_flag opened;
    static const HttpWire* wire = nullptr;
    static QString failure;
    std::call_once(opened, [] {
        const auto get =
            reinterpret_cast<HttpWireFunction>(platform::moduleFunction(kHttpWireModule, kHttpWireFunction, &failure));
        if (get)
            wire = get();
    });
    if (!wire && error)
        *error = failure;
    return wire;
}

} // namespace vesper::accountservice
