/*
 * Holds the frames, watches and threads that the debugger reports and tells one attached view
 * about their changes. Where rows come, go or are replaced, the view is called before the data is
 * touched and again afterwards, so an item model sees the old rows first and the new ones second.
 * The watches keep expressions and values in two parallel lists that must grow and shrink
 * together, and they call OnChange after the view has been told.
 */
#include "Debugger/uDebuggerUtils.h"

#include "Platform/Exception.h"
#include "Utils/vyxCSVParser.h"

#include <QScopeGuard>

// ---------------------------------------------------------------------------------------------
// Call stack

TCallStack::TCallStack() = default;

TCallStack::~TCallStack() = default;

TCallStackItem* TCallStack::GetItem(int Index) const
{
    // Tested while still an int: a negative index cast to size_t would become a huge one. The
    // returned frame stays owned by the stack.
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return fItems[size_t(Index)].get();
}

void TCallStack::Load(std::vector<std::unique_ptr<TCallStackItem>> aItems)
{
    if (fView)
        fView->ModelAboutToBeReset();
    // The old frames are destroyed here, between the two view calls, so pointers from GetItem are
    // invalid from this line on.
    fItems = std::move(aItems);
    if (fView)
        fView->ModelReset();
}

void TCallStack::Clear()
{
    Load({});
}

// ---------------------------------------------------------------------------------------------
// Watches

TWatches::TWatches() = default;

TWatches::~TWatches() = default;

void TWatches::Add(const QString& S)
{
    Add(QStringList{S});
}

void TWatches::Add(const QStringList& aList)
{
    // An empty list would announce a last row below the first (with 2 watches, rows 2 to 1), so
    // the view is not told. OnChange still runs.
    if (!aList.isEmpty()) {
        const int first = Count();
        if (fView)
            fView->RowsAboutToBeInserted(first, first + int(aList.size()) - 1);
        FWatches.append(aList);
        // One empty value per new expression keeps the lists equally long; Count reads the values,
        // while CheckIndex reads the expressions.
        for (qsizetype i = 0; i < aList.size(); ++i)
            FValues.append(QString());
        if (fView)
            fView->RowsInserted();
    }
    Changed();
}

void TWatches::Change(int aIndex, const QString& S)
{
    CheckIndex(aIndex);
    FWatches[aIndex] = S;
    FValues[aIndex].clear();
    if (fView)
        fView->RowsChanged(aIndex, aIndex);
    Changed();
}

void TWatches::Remove(int Index)
{
    // Checked before the view is told, so a bad index cannot leave it waiting for a removal that
    // never comes.
    CheckIndex(Index);
    if (fView)
        fView->RowsAboutToBeRemoved(Index, Index);
    FWatches.removeAt(Index);
    FValues.removeAt(Index);
    if (fView)
        fView->RowsRemoved();
    Changed();
}

void TWatches::Clear(bool CompleteWipeout)
{
    const int count = Count();
    // With no watches neither branch runs, as the last row would be -1.
    if (count > 0 && CompleteWipeout) {
        if (fView)
            fView->RowsAboutToBeRemoved(0, count - 1);
        FWatches.clear();
        FValues.clear();
        if (fView)
            fView->RowsRemoved();
    } else if (count > 0) {
        for (QString& value : FValues)
            value.clear();
        if (fView)
            fView->RowsChanged(0, count - 1);
    }
    Changed();
}

QString TWatches::GetWatch(int Index) const
{
    CheckIndex(Index);
    return FWatches.at(Index);
}

QString TWatches::GetValue(int Index) const
{
    CheckIndex(Index);
    return FValues.at(Index);
}

void TWatches::SetValue(int Index, const QString& aValue)
{
    CheckIndex(Index);
    FValues[Index] = aValue;
    if (fView)
        fView->RowsChanged(Index, Index);
}

void TWatches::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= FWatches.size())
        throw ERangeError(QStringLiteral("Index error(%1)").arg(Index));
}

void TWatches::Changed()
{
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------------
// Threads

TThreads::TThreads() = default;

TThreads::~TThreads() = default;

void TThreads::Clear()
{
    if (fView)
        fView->ModelAboutToBeReset();
    FAdresses.clear();
    fActiveThread = -1;
    if (fView)
        fView->ModelReset();
}

void TThreads::LoadFromString(const QString& aStr)
{
    // Whatever is raised below, the window ends its reset and shows what the list holds.
    if (fView)
        fView->ModelAboutToBeReset();
    const auto resetDone = qScopeGuard([this] {
        if (fView)
            fView->ModelReset();
    });
    // The old threads go before the parsing, so a text that cannot be read does not leave them on
    // show.
    FAdresses.clear();
    fActiveThread = -1;
    TThreadsData data;
    TvyxCSVParser parser;
    ReadThreadsData(data, aStr, parser);
    FAdresses = data.Adresses;
    // With two addresses the valid indexes are 0 and 1, so 2 raises. With no addresses even 0
    // does, and fActiveThread stays -1.
    if (data.IndexOfActiveThread < 0 || data.IndexOfActiveThread >= FAdresses.size())
        RaiseListIndexError(data.IndexOfActiveThread);
    fActiveThread = data.IndexOfActiveThread;
}

void TThreads::ReadThreadsData(TThreadsData& aData, const QString& aStr, TvyxCSVParser& aParser)
{
    // The order of reading is the format: the index has to be taken first, because ToStrings
    // collects the fields that remain.
    aParser.Feed(aStr);
    aData.IndexOfActiveThread = aParser.GetNextAsInt();
    // The reader's length prefixes bound every field by the text, so the list ends with it.
    aData.Adresses.clear();
    aParser.ToStrings(aData.Adresses);
}
