#pragma once
// Results of code completion. Completion itself is done by the Python completion handler.
#include <QString>

#include <memory>
#include <vector>

class TPythonEntity;

enum TNamespaceLevel
{
    nlLocal,
    nlGlobal,
    nlBuiltin
};

enum TCompletionResultType
{
    rtEntity,
    rtKeyWord,
    rtCustom
};

class TCodeCompletionResult
{
public:
    QString DisplayText;
    // Not owned.
    TPythonEntity* Entity = nullptr;
    TNamespaceLevel NsLevel = nlLocal;
    TCompletionResultType ResultType = rtEntity;
};

class TCodeCompletionResults
{
public:
    void AddCustomText(const QString& aDisplayText);
    void Clear() { fItems.clear(); }
    // The first result with exactly this text, or nullptr.
    TCodeCompletionResult* FindItem(const QString& aName) const;
    int Count() const { return static_cast<int>(fItems.size()); }

private:
    std::vector<std::unique_ptr<TCodeCompletionResult>> fItems;
};
