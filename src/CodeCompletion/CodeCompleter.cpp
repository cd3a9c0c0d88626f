/*
 * Appends custom-text entries to an owned list and looks entries up by exact, case-sensitive text.
 */
#include "CodeCompletion/CodeCompleter.h"

void TCodeCompletionResults::AddCustomText(const QString& aDisplayText)
{
    auto result = std::make_unique<TCodeCompletionResult>();
    result->DisplayText = aDisplayText;
    result->ResultType = rtCustom;
    fItems.push_back(std::move(result));
}

// The list keeps ownership, so the pointer dangles after Clear().
TCodeCompletionResult* TCodeCompletionResults::FindItem(const QString& aName) const
{
    for (const auto& item : fItems) {
        if (item->DisplayText == aName)
            return item.get();
    }
    return nullptr;
}
