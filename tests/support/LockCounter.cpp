#include "support/LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

namespace
{
thread_local int armedDepth = 0;
thread_local std::size_t lockCount = 0;

inline void noteLock() noexcept
{
    if (armedDepth > 0)
        ++lockCount;
}
} // namespace

namespace kolvar::testing
{
LockCounter::LockCounter() noexcept : startCount (lockCount) { ++armedDepth; }
LockCounter::~LockCounter() { --armedDepth; }
std::size_t LockCounter::locks() const noexcept { return lockCount - startCount; }
} // namespace kolvar::testing

//==============================================================================================
// The wrappers forward to the next definition in link order (glibc's), found once by dlsym.
// Under ThreadSanitizer our definitions replace its interceptors (they are weak), so the wrappers
// forward to the interceptors themselves; otherwise it would see no lock taken and report every
// unlock as a fault and every locked access as a race.
#if defined(__SANITIZE_THREAD__)
    #define KOLVAR_TSAN_LOCKS 1
#elif defined(__has_feature)
    #if __has_feature(thread_sanitizer)
        #define KOLVAR_TSAN_LOCKS 1
    #endif
#endif

#if defined(__GLIBC__) && defined(KOLVAR_TSAN_LOCKS)
// Exported like the interceptors they stand in for, so shared libraries lock through them too
// (the test binaries hide their symbols otherwise, and the libraries would reach glibc directly).
#pragma GCC visibility push(default)
extern "C"
{
    int __interceptor_pthread_mutex_lock (pthread_mutex_t*);
    int __interceptor_pthread_mutex_trylock (pthread_mutex_t*);
    int __interceptor_pthread_rwlock_rdlock (pthread_rwlock_t*);
    int __interceptor_pthread_rwlock_wrlock (pthread_rwlock_t*);

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteLock();
        return __interceptor_pthread_mutex_lock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        noteLock();
        return __interceptor_pthread_mutex_trylock (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        noteLock();
        return __interceptor_pthread_rwlock_rdlock (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        noteLock();
        return __interceptor_pthread_rwlock_wrlock (lock);
    }
}
#pragma GCC visibility pop
#elif defined(__GLIBC__)
namespace
{
template <typename Function>
Function next (Function& cache, const char* name) noexcept
{
    if (cache == nullptr)
        cache = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    return cache;
}

int (*nextMutexLock) (pthread_mutex_t*) = nullptr;
int (*nextMutexTryLock) (pthread_mutex_t*) = nullptr;
int (*nextReadLock) (pthread_rwlock_t*) = nullptr;
int (*nextWriteLock) (pthread_rwlock_t*) = nullptr;
} // namespace

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteLock();
        return next (nextMutexLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        noteLock();
        return next (nextMutexTryLock, "pthread_mutex_trylock") (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        noteLock();
        return next (nextReadLock, "pthread_rwlock_rdlock") (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        noteLock();
        return next (nextWriteLock, "pthread_rwlock_wrlock") (lock);
    }
}
#endif
