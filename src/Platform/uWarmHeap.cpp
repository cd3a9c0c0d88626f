#include "Platform/uWarmHeap.h"

#include <cstdlib>
#include <unistd.h>

TWarmHeapRoom::~TWarmHeapRoom()
{
    Release();
}

void TWarmHeapRoom::Prepare(std::size_t aBytes)
{
    if (fBlock && fSize >= aBytes)
        return;
    Release();
    // The C library maps a block this large on its own and unmaps it when it is freed, so its
    // pages would be fresh again for the next owner. Freeing a mapped block raises that bound
    // above its size, after which such blocks come from the heap and stay there when freed.
    {
        void* volatile probe = std::malloc(aBytes + (aBytes >> 4));
        std::free(probe);
    }
    fBlock = std::malloc(aBytes);
    if (!fBlock)
        return;
    fSize = aBytes;
    fTouched.store(false, std::memory_order_relaxed);
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t step = page > 0 ? std::size_t(page) : 4096;
    fWorker = std::thread([block = static_cast<char*>(fBlock), aBytes, step, this] {
        volatile char* bytes = block;
        for (std::size_t i = 0; i < aBytes; i += step)
            bytes[i] = 0;
        fTouched.store(true, std::memory_order_release);
    });
}

void TWarmHeapRoom::Release()
{
    if (fWorker.joinable())
        fWorker.join();
    std::free(fBlock);
    fBlock = nullptr;
    fSize = 0;
    fTouched.store(false, std::memory_order_relaxed);
}
