#include "Editor/SearchFunctionality.h"

#include "Editor/CoreEditorAdapter.h"

#include <QTimer>

class TSearchMarkPass
{
};

TceSearchFunctionality::TceSearchFunctionality(TCoreEditorControl& Control) : fControl(Control) {}

TceSearchFunctionality::~TceSearchFunctionality() = default;

void TceSearchFunctionality::BeginSearching() {}
void TceSearchFunctionality::FinishSearching() {}
void TceSearchFunctionality::MarkAllMatches() {}
void TceSearchFunctionality::FindNext(int) {}
void TceSearchFunctionality::FindPrevious() {}
void TceSearchFunctionality::ReplaceNext(const QString&, int) {}
int TceSearchFunctionality::ReplaceAll(const QString&)
{
    return 0;
}
int TceSearchFunctionality::MatchCount() const
{
    return static_cast<int>(fMarks.size());
}
int TceSearchFunctionality::CurrentMatchIndex(int) const
{
    return -1;
}
bool TceSearchFunctionality::IsMarking() const
{
    return false;
}
void TceSearchFunctionality::ClearSearchMarks()
{
    fMarks.clear();
}
void TceSearchFunctionality::SelectionChanged() {}
void TceSearchFunctionality::SetOption(TTextFinderOption, bool) {}
