#pragma once

#include <cstdlib>
#include <memory>

namespace vesper::platform {

/// Frees what xcb allocated for a reply or an event.
struct XcbFree
{
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbPointer = std::unique_ptr<T, XcbFree>;

} // namespace vesper::platform
