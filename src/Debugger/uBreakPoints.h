#pragma once
// The breakpoint list: every breakpoint of every file, at most one per file and line.
#include "Services/EditorEvents.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Scripts read and edit these fields by name.
class TBreakpoint : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(int LineNo MEMBER LineNo)
    Q_PROPERTY(bool Enabled MEMBER Enabled)
    Q_PROPERTY(int HitcountToBreak MEMBER HitcountToBreak)
    Q_PROPERTY(QString Condition MEMBER Condition)
    Q_PROPERTY(bool CanExecStatement MEMBER CanExecStatement)
    Q_PROPERTY(QString ExecStatement MEMBER ExecStatement)
    Q_PROPERTY(int RuntimeHitCount MEMBER RuntimeHitCount)

public:
    TBreakpoint() = default;
    TBreakpoint(const QString& aFileName, int aLineNo) : FileName(aFileName), LineNo(aLineNo) {}

    // A full path, spelled as it was given.
    QString FileName;
    // From 1.
    int LineNo = 0;
    bool Enabled = true;
    int HitcountToBreak = 0;
    QString Condition;
    bool CanExecStatement = false;
    // May hold several lines.
    QString ExecStatement;
    // The hits of the current session; every session ends with 0.
    int RuntimeHitCount = 0;
};

// What changed: one addition or removal. A change event without data means that any number of
// breakpoints may have changed.
struct TBreakPointChangeData
{
    QString FileName;
    int Line = 0;
    bool MaybeMoreChanges = false;
};

class TBreakPoints;
using TBreakPointChangeEvent =
    std::function<void(TBreakPoints* Sender, const TBreakPointChangeData* Data)>;

// Files are told apart by their exact identity (SameFileName): a breakpoint's file keeps the
// spelling it was given, and names that differ only in letter case are two files.
class TBreakPoints : public QObject, public IEditorEventObserver
{
    Q_OBJECT
    Q_PROPERTY(int Count READ Count)

public:
    TBreakPoints();
    ~TBreakPoints() override;

    int Count() const { return int(fBreaks.size()); }
    // Raises the list-index error outside 0..Count-1.
    Q_INVOKABLE TBreakpoint* GetBreakpoint(int Index) const;
    Q_INVOKABLE TBreakpoint* FindBreakPoint(const QString& aFileName, int aLineNo) const;
    // The breakpoint already at that file and line, untouched and unannounced, or a new one.
    Q_INVOKABLE TBreakpoint* Add(const QString& aFileName, int aLineNo);
    // For prepared breakpoints (a project's history): the list takes aBreak, or destroys it and
    // answers the breakpoint already at its file and line.
    TBreakpoint* Add(std::unique_ptr<TBreakpoint> aBreak);
    // Frees aBreak; one that is not in the list is left alone.
    Q_INVOKABLE void Remove(TBreakpoint* aBreak);
    Q_INVOKABLE void Remove(const QString& aFileName, int aLineNo);
    Q_INVOKABLE void RemoveBreaksOf(const QString& aFileName);
    Q_INVOKABLE void Clear();
    Q_INVOKABLE void Toggle(const QString& aFileName, int aLineNo);
    Q_INVOKABLE void ResetHitCounts();
    // Changes inside a bracket are announced once, without data, when the outermost one ends;
    // that announcement comes whether or not anything changed.
    Q_INVOKABLE void BeginUpdate();
    Q_INVOKABLE void EndUpdate();

    // A file's new name takes its breakpoints along; a file closed outside the open project
    // loses them.
    void OnEditorEvent(TEditorEventRecord& aEvent) override;

    TBreakPointChangeEvent OnChange;
    // The breakpoints window sits in a layer above the list and follows it through these: the
    // reload after an announced change (the editor service calls it), and the repaint after a
    // rename, which changes names but no rows.
    std::function<void()> OnReloadView;
    std::function<void()> OnRepaintView;

private:
    void Notify(const TBreakPointChangeData* aData);
    void EraseAt(size_t aIndex);
    void RenameFile(const QString& aOldName, const QString& aNewName);

    std::vector<std::unique_ptr<TBreakpoint>> fBreaks;
    int fUpdateCount = 0;
};
