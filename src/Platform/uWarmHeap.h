#pragma once
// Room on the heap whose pages a worker thread has already touched, for a large block that the
// main thread is about to allocate through code it does not control (an editor control's text
// buffer). On a virtual machine the first touch of fresh memory can cost several milliseconds
// per megabyte; once a page is in use, writing it again costs next to nothing.
//
// The room is an ordinary heap block: while it is held nothing else uses it, and once released
// the allocations that follow on the same thread take its pages. Where the allocator will not
// serve such a block from its heap, the room is simply fresh memory again: slower, never wrong.
#include <atomic>
#include <cstddef>
#include <thread>

class TWarmHeapRoom
{
public:
    TWarmHeapRoom() = default;
    TWarmHeapRoom(const TWarmHeapRoom&) = delete;
    TWarmHeapRoom& operator=(const TWarmHeapRoom&) = delete;
    ~TWarmHeapRoom();

    // Starts touching aBytes of room on a worker thread, unless at least that much is held.
    void Prepare(std::size_t aBytes);
    // True once a room is held and all its pages have been touched.
    bool Ready() const { return fBlock && fTouched.load(std::memory_order_acquire); }
    // Gives the room back to the heap for the allocations that follow; waits for the worker
    // when it has not finished. Nothing happens when no room is held.
    void Release();
    // The bytes held, 0 while none.
    std::size_t Size() const { return fBlock ? fSize : 0; }
    // Where the room starts, nullptr while none is held.
    const void* Data() const { return fBlock; }

private:
    void* fBlock = nullptr;
    std::size_t fSize = 0;
    std::atomic<bool> fTouched{false};
    std::thread fWorker;
};
