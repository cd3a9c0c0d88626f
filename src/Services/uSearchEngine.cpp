#include "Services/uSearchEngine.h"

TSearchEngine::TSearchEngine(const QString& aPattern, bool aRegularExpr, bool aMatchCase,
                             bool aWholeWords)
    : fPattern(aPattern), fRegularExpr(aRegularExpr), fMatchCase(aMatchCase),
      fWholeWords(aWholeWords)
{}
TSearchEngine::TSearchEngine(const TSearchEngine&) = default;
TSearchEngine::~TSearchEngine() = default;
QString TSearchEngine::PatternError() const
{
    return {};
}
bool TSearchEngine::FindAll(QStringView, std::vector<TSearchMatch>&) const
{
    return true;
}
