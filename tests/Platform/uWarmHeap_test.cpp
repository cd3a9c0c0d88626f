// Heap room touched by a worker thread: held until released, then taken by the next large
// allocation of the thread that releases it.
#include "Platform/uWarmHeap.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

void WaitUntilReady(const TWarmHeapRoom& aRoom)
{
    while (!aRoom.Ready())
        std::this_thread::yield();
}

} // namespace

// Where the next allocation lands depends on what the heap holds free: a block that fits better
// left by an earlier test takes it. Run by the test below in a child process of its own.
TEST(WarmHeapRoom, DISABLED_IsHeldUntilReleasedAndTheNextLargeAllocationTakesIt_Child)
{
    constexpr std::size_t kRoom = 12u << 20;
    TWarmHeapRoom room;
    EXPECT_FALSE(room.Ready());
    room.Prepare(kRoom);
    WaitUntilReady(room);
    EXPECT_EQ(room.Size(), kRoom);
    // A smaller request keeps what is held.
    room.Prepare(kRoom / 2);
    EXPECT_EQ(room.Size(), kRoom);
    EXPECT_TRUE(room.Ready());

    // Two buffers of a third each, as an editor's text and styles, land in the room.
    const auto* start = static_cast<const char*>(room.Data());
    room.Release();
    EXPECT_EQ(room.Size(), 0u);
    EXPECT_FALSE(room.Ready());
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks apart, so none is taken again";
#endif
    char* text = static_cast<char*>(std::malloc(kRoom / 3));
    char* styles = static_cast<char*>(std::malloc(kRoom / 3));
    ASSERT_TRUE(text && styles);
    std::memset(text, 1, kRoom / 3);
    std::memset(styles, 2, kRoom / 3);
    for (const char* block : {text, styles}) {
        EXPECT_GE(block, start);
        EXPECT_LE(block + kRoom / 3, start + kRoom);
    }
    std::free(styles);
    std::free(text);
}

TEST(WarmHeapRoom, IsHeldUntilReleasedAndTheNextLargeAllocationTakesIt)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(
        {"--gtest_also_run_disabled_tests",
         "--gtest_filter=WarmHeapRoom.DISABLED_IsHeldUntilReleasedAndTheNextLargeAllocationTakesIt_"
         "Child"});
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test") || output.contains("[  SKIPPED ] 1 test"))
        << qPrintable(output);
}

TEST(WarmHeapRoom, ReleaseOrFreeingWhileTheWorkerTouchesWaitsForIt)
{
    // Both end the worker before the memory goes (a sanitiser run shows a fault here).
    {
        TWarmHeapRoom room;
        room.Prepare(32u << 20);
    }
    TWarmHeapRoom room;
    room.Release();
    room.Prepare(32u << 20);
    room.Release();
    EXPECT_EQ(room.Size(), 0u);
    EXPECT_EQ(room.Data(), nullptr);
}
