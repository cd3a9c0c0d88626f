#include "Services/uSvcSearchResults.h"

#include "Services/uSearchEngine.h"

TSearchResultsService* SearchResultsService = nullptr;

TSearchResult::TSearchResult(const QString& FN, const QString& S, const QString& FT, int X, int Y)
    : LineNo(Y), Offset(X), FileName(FN), LineText(S), FoundText(FT)
{}

TSearchResults::TSearchResults(const TSearchSettings& aSettings)
    : fName(aSettings.SearchStr), fSettings(aSettings)
{}

TSearchResults::~TSearchResults() = default;

TSearchResult* TSearchResults::Add(const QString& Fn, const QString& S, const QString& Ft, int X,
                                   int Y)
{
    fList.push_back(std::make_unique<TSearchResult>(Fn, S, Ft, X, Y));
    return fList.back().get();
}

TSearchResult* TSearchResults::Items(int Index) const
{
    return fList.at(size_t(Index)).get();
}

void TSearchResults::StopSearching() {}
void TSearchResults::FinishSearch() {}
void TSearchResults::SetStatusText(const QString& Value)
{
    fStatusText = Value;
    emit StatusTextChanged(Value);
}
void TSearchResults::SetThread(TvyxBaseSearchInFilesThread* Value)
{
    fThread = Value;
}

TSearchResultsService::TSearchResultsService()
    : TCustomIDEService(QStringLiteral("TSearchResultsService"))
{}
TSearchResultsService::~TSearchResultsService() = default;
void TSearchResultsService::Finalize() {}
TSearchResults* TSearchResultsService::NewResults(const TSearchSettings& aSettings)
{
    fItems.push_back(std::make_unique<TSearchResults>(aSettings));
    return fItems.back().get();
}
TSearchResults* TSearchResultsService::Results(int Index) const
{
    return fItems.at(size_t(Index)).get();
}
TSearchResults* TSearchResultsService::StartSearch(const TSearchSettings&, bool)
{
    return nullptr;
}
void TSearchResultsService::ResultsUpdated(const TSearchResultNotification&) {}

TvyxBaseSearchInFilesThread::TvyxBaseSearchInFilesThread() = default;
TvyxBaseSearchInFilesThread::~TvyxBaseSearchInFilesThread() = default;
void TvyxBaseSearchInFilesThread::Resume() {}
void TvyxBaseSearchInFilesThread::Terminate() {}
void TvyxBaseSearchInFilesThread::SearchFinished() {}
void TvyxBaseSearchInFilesThread::PrepareSearch() {}
void TvyxBaseSearchInFilesThread::DoSearch() {}
void TvyxBaseSearchInFilesThread::run() {}
void TvyxSearchInEditorsThread::PrepareSearch() {}
void TvyxSearchInProjectThread::PrepareSearch() {}
void TvyxSearchDirectoriesThread::PrepareSearch() {}
void TvyxSearchDirectoriesThread::DoSearch() {}
