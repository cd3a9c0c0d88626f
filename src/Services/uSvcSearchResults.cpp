#include "Services/uSvcSearchResults.h"

TSearchResultsService* SearchResultsService = nullptr;

TSearchResultsService::TSearchResultsService()
    : TCustomIDEService(QStringLiteral("TSearchResultsService"))
{}
