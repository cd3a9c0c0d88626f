#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// Whether observers of type T can be told apart. Not std::equality_comparable: moc reads this
// header and cannot parse <concepts>.
template <typename T, typename = void> struct TIsEqualityComparable : std::false_type
{
};

template <typename T>
struct TIsEqualityComparable<
    T, std::void_t<decltype(std::declval<const T&>() == std::declval<const T&>())>> : std::true_type
{
};

// The observers of one kind of notification, in order of registration. A notification walks
// a copy of the list, so an observer may add or remove observers (itself included) while it is
// told, or raise another notification: one removed meanwhile is not called again, one added
// meanwhile waits for the next notification.
//
// Observers that compare equal (interface pointers) are registered once each; closures cannot
// be compared, so each registration of one is a call of its own, removed by its token.
template <typename T> class TObserverList
{
public:
    using TToken = int;

    // An observer already registered keeps its place and its token.
    TToken Add(T aObserver)
    {
        if constexpr (TIsEqualityComparable<T>::value) {
            for (const auto& entry : fEntries)
                if (entry->Observer == aObserver)
                    return entry->Token;
        }
        fEntries.push_back(std::make_shared<TEntry>(TEntry{fNextToken, std::move(aObserver)}));
        return fNextToken++;
    }

    // Registers the observer even when it is there already: it is then told once per
    // registration (a contract some buses keep for interface observers).
    TToken Append(T aObserver)
    {
        fEntries.push_back(std::make_shared<TEntry>(TEntry{fNextToken, std::move(aObserver)}));
        return fNextToken++;
    }
    // Only for observers that compare equal.
    void Remove(const T& aObserver)
    {
        RemoveIf([&aObserver](const TEntry& entry) { return entry.Observer == aObserver; });
    }

    // The earliest registration of the observer only.
    void RemoveFirst(const T& aObserver)
    {
        for (auto it = fEntries.begin(); it != fEntries.end(); ++it)
            if ((*it)->Observer == aObserver) {
                (*it)->Removed = true;
                fEntries.erase(it);
                return;
            }
    }
    // An unknown token is ignored.
    void RemoveToken(TToken aToken)
    {
        RemoveIf([aToken](const TEntry& entry) { return entry.Token == aToken; });
    }

    bool Contains(const T& aObserver) const
    {
        for (const auto& entry : fEntries)
            if (entry->Observer == aObserver)
                return true;
        return false;
    }

    bool IsEmpty() const { return fEntries.empty(); }
    int Count() const { return static_cast<int>(fEntries.size()); }

    // Calls aTell with each observer. aTell may answer false to stop the walk; Notify then
    // answers false. Exceptions go on to the caller and stop the walk.
    template <typename F> bool Notify(F&& aTell)
    {
        // Shared entries: the copy is cheap, and an entry removed during the walk (a closure
        // that removes itself, say) lives until the walk is over.
        const std::vector<std::shared_ptr<TEntry>> entries = fEntries;
        for (const auto& entry : entries) {
            if (entry->Removed)
                continue;
            if constexpr (std::is_same_v<std::invoke_result_t<F&, T&>, bool>) {
                if (!aTell(entry->Observer))
                    return false;
            } else {
                aTell(entry->Observer);
            }
        }
        return true;
    }

private:
    struct TEntry
    {
        TToken Token;
        T Observer;
        bool Removed = false;
    };

    template <typename Pred> void RemoveIf(Pred aPred)
    {
        std::erase_if(fEntries, [&aPred](const std::shared_ptr<TEntry>& entry) {
            if (!aPred(*entry))
                return false;
            entry->Removed = true;
            return true;
        });
    }

    std::vector<std::shared_ptr<TEntry>> fEntries;
    TToken fNextToken = 1;
};
