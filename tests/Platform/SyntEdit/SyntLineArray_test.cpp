#include "Platform/SyntEdit/SyntLineArray.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Lines inserted and removed at places near and far from the last edit, as typing and
// jumping around a file does: the gap buffer must always read like a plain list.
TEST(SyntLineArray, ReadsLikeAPlainListThroughInsertsAndErasesAnywhere)
{
    TSyntLineArray<int> lines;
    std::vector<int> expected;
    lines.assign(1000, 7);
    expected.assign(1000, 7);
    QRandomGenerator random(4711);
    int next = 0;
    for (int step = 0; step < 3000; ++step) {
        const auto size = expected.size();
        // Mostly close to the previous place, sometimes anywhere.
        const auto at = static_cast<size_t>(random.bounded(static_cast<int>(size + 1)));
        if (random.bounded(3) == 0 && size > 0) {
            const auto count = static_cast<size_t>(random.bounded(1, 40));
            lines.erase(at, count);
            expected.erase(expected.begin() + static_cast<long>(at),
                           expected.begin() + static_cast<long>(std::min(size, at + count)));
        } else {
            const auto count = static_cast<size_t>(random.bounded(1, 300));
            lines.insert(at, count, ++next);
            expected.insert(expected.begin() + static_cast<long>(at), count, next);
        }
        if (step % 100 == 0)
            lines[at < lines.size() ? at : 0] = expected[at < expected.size() ? at : 0] = -step;
        ASSERT_EQ(lines.size(), expected.size()) << "step " << step;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(lines[i], expected[i]) << "step " << step << " index " << i;
    }
}

} // namespace
