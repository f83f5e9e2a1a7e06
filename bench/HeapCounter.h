#pragma once

// Counts the heap of a benchmark program: include in exactly one source of the program. heapInUse() is what is
// held now, heapPeak() the most held since resetHeapPeak().

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

// Every allocation of the program, Qt's containers included, goes through malloc; it is counted here. The C library
// declares these four as throwing nothing, and their definitions below say so too.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<std::size_t> g_heapInUse{0};
std::atomic<std::size_t> g_heapPeak{0};

void* counted(void* pointer)
{
    if (!pointer)
        return pointer;
    const std::size_t size = malloc_usable_size(pointer);
    const std::size_t now = g_heapInUse.fetch_add(size) + size;
    std::size_t peak = g_heapPeak.load();
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
    return pointer;
}

void uncounted(void* pointer)
{
    if (pointer)
        g_heapInUse.fetch_sub(malloc_usable_size(pointer));
}

} // namespace

extern "C" {
void* malloc(std::size_t size) noexcept
{
    return counted(__libc_malloc(size));
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    return counted(__libc_calloc(count, size));
}
void* realloc(void* pointer, std::size_t size) noexcept
{
    uncounted(pointer);
    return counted(__libc_realloc(pointer, size));
}
void free(void* pointer) noexcept
{
    uncounted(pointer);
    __libc_free(pointer);
}
}

namespace {

[[maybe_unused]] std::size_t heapInUse()
{
    return g_heapInUse.load();
}

[[maybe_unused]] std::size_t heapPeak()
{
    return g_heapPeak.load();
}

/// Starts a new peak from what is held now.
[[maybe_unused]] void resetHeapPeak()
{
    g_heapPeak.store(g_heapInUse.load());
}

} // namespace
