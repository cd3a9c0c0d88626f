/*
 * Keeps one atomic flag, so threads can read and set it without a data race.
 */
#include "Platform/uFinalizing.h"

#include <atomic>

namespace {
std::atomic<bool> gFinalizing{false};
} // namespace

bool IsIDEFinalizing()
{
    return gFinalizing;
}

void SetIDEFinalizing(bool aValue)
{
    gFinalizing = aValue;
}
