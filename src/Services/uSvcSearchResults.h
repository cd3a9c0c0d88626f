#pragma once
// Search in files and its results.
#include "Services/uServiceManager.h"

class TSearchResultsService : public TCustomIDEService
{
    Q_OBJECT

public:
    TSearchResultsService();
};

extern TSearchResultsService* SearchResultsService;
