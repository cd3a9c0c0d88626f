#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// One value per line of a text, kept in a gap buffer as the editor keeps its own lines: lines
// inserted or removed where the last edit was cost nothing per line of the file, and an edit
// elsewhere moves only the values between the two places.
template <typename T> class TSyntLineArray
{
public:
    std::size_t size() const { return fItems.size() - fGapLength; }

    T& operator[](std::size_t index) { return fItems[Slot(index)]; }
    const T& operator[](std::size_t index) const { return fItems[Slot(index)]; }

    void assign(std::size_t count, const T& value)
    {
        // With room for lines to come at the end: the first line typed into a big text would
        // otherwise move every value to new memory, a pause of its own on that key.
        const std::size_t gap = Room(count);
        fItems.clear();
        fItems.shrink_to_fit();
        fItems.assign(count + gap, value);
        fGapStart = count;
        fGapLength = gap;
    }

    void insert(std::size_t at, std::size_t count, const T& value)
    {
        if (count == 0)
            return;
        MoveGap(at);
        if (fGapLength < count) {
            // Room for this insertion and for a few more lines' worth after it.
            const std::size_t grow = std::max(count - fGapLength, Room(fItems.size()));
            fItems.insert(fItems.begin() + static_cast<std::ptrdiff_t>(fGapStart), grow, value);
            fGapLength += grow;
        }
        std::fill_n(fItems.begin() + static_cast<std::ptrdiff_t>(fGapStart), count, value);
        fGapStart += count;
        fGapLength -= count;
    }

    void erase(std::size_t at, std::size_t count)
    {
        count = std::min(count, size() - std::min(at, size()));
        if (count == 0)
            return;
        MoveGap(at);
        fGapLength += count;
    }

private:
    static std::size_t Room(std::size_t aCount) { return aCount / 16 + 64; }

    std::size_t Slot(std::size_t index) const
    {
        return index < fGapStart ? index : index + fGapLength;
    }

    void MoveGap(std::size_t at)
    {
        if (at < fGapStart) {
            const auto first = fItems.begin() + static_cast<std::ptrdiff_t>(at);
            const auto last = fItems.begin() + static_cast<std::ptrdiff_t>(fGapStart);
            std::move_backward(first, last, last + static_cast<std::ptrdiff_t>(fGapLength));
        } else if (at > fGapStart) {
            const auto first = fItems.begin() + static_cast<std::ptrdiff_t>(fGapStart + fGapLength);
            std::move(first, first + static_cast<std::ptrdiff_t>(at - fGapStart),
                      fItems.begin() + static_cast<std::ptrdiff_t>(fGapStart));
        }
        fGapStart = at;
    }

    std::vector<T> fItems;
    std::size_t fGapStart = 0;
    std::size_t fGapLength = 0;
};
