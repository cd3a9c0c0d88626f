#pragma once
// What the code service tells its observers about the outline cache.
class TnsCacheItem;

enum TCodeServiceEventKind
{
    // The entry's outline is about to be replaced.
    ekUpdating,
    // It was replaced.
    ekUpdated,
    // The entry is about to be removed.
    ekRemoving
};

struct TCodeServiceEvent
{
    TCodeServiceEventKind EventKind = ekUpdating;
    TnsCacheItem* CacheItem = nullptr;
};

inline constexpr const char* CodeServiceObserverIID = "{BAA5607C-5692-4F1B-BCF6-053E6FA20D91}";

class ICodeServiceObserver
{
public:
    virtual ~ICodeServiceObserver() = default;
    virtual void OnCodeServiceEvent(TCodeServiceEvent Event) = 0;
};
