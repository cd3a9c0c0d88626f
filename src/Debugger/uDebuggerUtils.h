#pragma once
// The debugger's small models: the call stack of the last break, the watch expressions with
// their last values, and the debuggee's threads. Their tool windows show them through
// IDebugListView.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TvyxCSVParser;

// What a tool window does when its model changes: the calls come in the pairs an item model
// needs (about to, then done), with the model already changed when the second one comes.
// Rows count from 0.
class IDebugListView
{
public:
    virtual void RowsAboutToBeInserted(int First, int Last) = 0;
    virtual void RowsInserted() = 0;
    virtual void RowsAboutToBeRemoved(int First, int Last) = 0;
    virtual void RowsRemoved() = 0;
    // The texts of rows First..Last changed; their number did not.
    virtual void RowsChanged(int First, int Last) = 0;
    // Any row and the number of rows may change.
    virtual void ModelAboutToBeReset() = 0;
    virtual void ModelReset() = 0;

protected:
    ~IDebugListView() = default;
};

// A model's window sets itself while it exists and takes itself back (nullptr) when it goes.
class TDebugListModel : public QObject
{
    Q_OBJECT

public:
    void SetView(IDebugListView* aView) { fView = aView; }
    IDebugListView* View() const { return fView; }

protected:
    IDebugListView* fView = nullptr;
};

// One frame as the debugger reports it.
class TCallStackItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(int LineNo MEMBER LineNo)

public:
    TCallStackItem(const QString& aName, int aLine, const QString& aFileName)
        : FileName(aFileName), Name(aName), LineNo(aLine)
    {}

    QString FileName;
    // The function or frame name.
    QString Name;
    int LineNo;
};

// The frames of the last break, in the order the debugger sent them.
class TCallStack : public TDebugListModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ Count)

public:
    TCallStack();
    ~TCallStack() override;

    int Count() const { return int(fItems.size()); }
    // Raises the list-index error outside 0..Count-1.
    Q_INVOKABLE TCallStackItem* GetItem(int Index) const;
    // Replaces every frame with aItems.
    void Load(std::vector<std::unique_ptr<TCallStackItem>> aItems);
    Q_INVOKABLE void Clear();

private:
    std::vector<std::unique_ptr<TCallStackItem>> fItems;
};

// The watch expressions and the value text of each, index for index. A value is empty until
// the debugger sends one.
class TWatches : public TDebugListModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ Count)

public:
    TWatches();
    ~TWatches() override;

    int Count() const { return int(FValues.size()); }
    Q_INVOKABLE void Add(const QString& S);
    // One change event for the whole list.
    Q_INVOKABLE void Add(const QStringList& aList);
    // A new expression has no value until the next break.
    Q_INVOKABLE void Change(int aIndex, const QString& S);
    Q_INVOKABLE void Remove(int Index);
    // True empties the list; false empties only the values and keeps the expressions.
    Q_INVOKABLE void Clear(bool CompleteWipeout);
    Q_INVOKABLE QString GetWatch(int Index) const;
    Q_INVOKABLE QString GetValue(int Index) const;
    // A value from the debugger; the expressions did not change, so OnChange is not called.
    Q_INVOKABLE void SetValue(int Index, const QString& aValue);

    // After every change of the expressions, and after Clear.
    std::function<void(TWatches* Sender)> OnChange;

private:
    // Raises ERangeError "Index error(<index>)" outside the expressions.
    void CheckIndex(int Index) const;
    void Changed();

    QStringList FWatches;
    QStringList FValues;
};

// The debugger's thread text: the index of the active thread, then one address per thread.
struct TThreadsData
{
    QStringList Adresses;
    int IndexOfActiveThread = -1;
};

// One address text per thread of the debuggee; one of them is the active thread.
class TThreads : public TDebugListModel
{
    Q_OBJECT
    Q_PROPERTY(QStringList Adresses READ Adresses)
    Q_PROPERTY(int ActiveThread READ ActiveThread)

public:
    TThreads();
    ~TThreads() override;

    const QStringList& Adresses() const { return FAdresses; }
    // The index of the active thread's address, -1 when none is.
    int ActiveThread() const { return fActiveThread; }
    Q_INVOKABLE void Clear();
    // A text of length-prefixed fields (see ReadThreadsData). A first field that is no integer
    // raises the conversion error and leaves the list empty; an active index outside the
    // addresses raises the list-index error after the list was filled.
    Q_INVOKABLE void LoadFromString(const QString& aStr);
    // The first field is the active index, each following one an address, up to the end of
    // the text.
    static void ReadThreadsData(TThreadsData& aData, const QString& aStr, TvyxCSVParser& aParser);

private:
    QStringList FAdresses;
    int fActiveThread = -1;
};
