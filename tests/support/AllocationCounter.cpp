#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// Under AddressSanitizer or ThreadSanitizer the heap belongs to the sanitizer: replacing malloc or
// operator new would hand it to glibc behind the sanitizer's back (no overflow reports, and
// libraries that free what the sanitizer allocated abort). There the counter listens to the
// sanitizer's own allocation hook instead, which sees malloc and operator new alike.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define KOLVAR_SANITIZER_HEAP 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        #define KOLVAR_SANITIZER_HEAP 1
    #endif
#endif
#ifndef KOLVAR_SANITIZER_HEAP
    #define KOLVAR_SANITIZER_HEAP 0
#endif

#if KOLVAR_SANITIZER_HEAP
    #include <sanitizer/allocator_interface.h>
#endif

// The replacements below are linked into the test executable only. Outside an armed counter they
// forward straight to the C library, so they change nothing for the rest of the suite.
namespace
{
// Plain thread_local integers: no constructor runs, so reading them inside malloc is safe.
thread_local int armedDepth = 0;
thread_local std::size_t allocationCount = 0;

inline void noteAllocation() noexcept
{
    if (armedDepth > 0)
        ++allocationCount;
}
} // namespace

namespace kolvar::testing
{
AllocationCounter::AllocationCounter() noexcept : startCount (allocationCount) { ++armedDepth; }
AllocationCounter::~AllocationCounter() { --armedDepth; }
std::size_t AllocationCounter::allocations() const noexcept { return allocationCount - startCount; }
} // namespace kolvar::testing

#if KOLVAR_SANITIZER_HEAP
namespace
{
void countedByTheSanitizer (const volatile void*, std::size_t) { noteAllocation(); }
void releasedByTheSanitizer (const volatile void*) {}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countedByTheSanitizer, releasedByTheSanitizer);
} // namespace
#else
//==============================================================================================
// C allocation entry points. JUCE's HeapBlock (and so AudioBuffer) allocates with malloc, so
// counting operator new alone would miss it. glibc exports its own implementations under
// __libc_* names, which lets these wrappers forward without recursion.
#if defined(__GLIBC__)
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        noteAllocation();
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return 12; // ENOMEM
        *result = p;
        return 0;
    }

    void free (void* pointer) { __libc_free (pointer); }
}
#endif

//==============================================================================================
// operator new and delete in all their replaceable forms.
namespace
{
void* allocate (std::size_t size)
{
    noteAllocation();
    if (size == 0)
        size = 1;
#if defined(__GLIBC__)
    if (void* p = __libc_malloc (size))
        return p;
#else
    if (void* p = std::malloc (size))
        return p;
#endif
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    auto align = static_cast<std::size_t> (alignment);
    if (align < sizeof (void*))
        align = sizeof (void*);
    if (size == 0)
        size = 1;
#if defined(__GLIBC__)
    if (void* p = __libc_memalign (align, size))
        return p;
#else
    if (void* p = std::aligned_alloc (align, (size + align - 1) / align * align))
        return p;
#endif
    throw std::bad_alloc();
}

void release (void* pointer) noexcept
{
#if defined(__GLIBC__)
    __libc_free (pointer);
#else
    std::free (pointer);
#endif
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, alignment); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, alignment); } catch (...) { return nullptr; }
}

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
#endif
