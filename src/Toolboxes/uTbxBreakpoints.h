#pragma once
// The tool window that lists the breakpoints: one row per breakpoint with a check box that
// enables it, sortable by any column, with the actions that edit the list.
#include "Debugger/uBreakPoints.h"
#include "Toolboxes/uCustomToolBox.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QSortFilterProxyModel>

#include <functional>

class QAction;
class QMenu;
class QTreeView;

// The rows of the window: row i is the list's breakpoint i, read whenever a cell is drawn. The
// row count is the one of the last reset, so a list that has just changed is read only up to
// its own count until the window reloads.
class TBreakpointsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn
    {
        colFileName,
        colLineNo,
        colPasses,
        colCondition,
        ColumnCount
    };

    explicit TBreakpointsModel(QObject* parent = nullptr);

    void SetBreakPoints(TBreakPoints* aBreakPoints) { fBreakPoints = aBreakPoints; }
    TBreakPoints* BreakPoints() const { return fBreakPoints; }
    // Nullptr for a row the list no longer has.
    TBreakpoint* BreakpointAt(int aRow) const;

    // Takes the list's count afresh.
    void Reset();
    // Every cell is read again.
    void RepaintRows();

    // The "Condition" cell.
    static QString ConditionText(const TBreakpoint& aBreak);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // The user checked or unchecked a row.
    void BreakpointEnabledChanged(TBreakpoint* aBreak);

private:
    QPointer<TBreakPoints> fBreakPoints;
    int fRowCount = 0;
};

// The window's order: file names without their folder and conditions ignoring case, lines and
// passes as numbers.
class TBreakpointsSortModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& aLeft, const QModelIndex& aRight) const override;
};

class TTbxBreakpoints : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TTbxBreakpoints(QWidget* parent = nullptr);
    ~TTbxBreakpoints() override;

    // Rows afresh from the list, in the current order; the focused breakpoint stays focused.
    Q_INVOKABLE void Reload();
    // Repaints the rows.
    Q_INVOKABLE void SimpleReload();
    // Edits aBreak in the properties dialog, focusing its OK button (0), its condition (1) or
    // its statement (2); the window refreshes after the dialog closes.
    void ShowPropsDialog(TBreakpoint* aBreak, int aFocusControl);

    // The breakpoint of the focused row, or nullptr.
    TBreakpoint* FocusedBreakpoint() const;
    // Brings the actions' enabled and checked states up to date.
    void UpdateActions();

    // A click on a column's header: that column ascending, or the other way round when the
    // rows are already sorted by it.
    void SortByColumn(int aColumn);
    int SortColumn() const { return fSortColumn; }
    Qt::SortOrder SortDirection() const { return fSortDirection; }

    // Shows the properties dialog, which sits in a layer of its own, so the program wires it
    // up; answers whether the dialog was shown.
    static std::function<bool(TBreakpoint* aBreak, int aFocusControl)>& PropsDialogHandler();

    QTreeView* BreakPointsView;
    TBreakpointsModel* Model;
    TBreakpointsSortModel* SortModel;
    QMenu* BreakPointsPopupMenu;
    QAction* actProperties;
    QAction* actGotoSource;
    QAction* actEnabled;
    QAction* actDelete;
    QAction* actEnableAll;
    QAction* actDisableAll;

private:
    // After an edit here: the rows, the active editor, the debugger.
    void Refresh();
    void SetAllEnabled(bool aEnabled);
    void actPropertiesExecute();
    void actGotoSourceExecute();
    void actEnabledExecute(bool aChecked);
    void actDeleteExecute();
    void FocusBreakpoint(TBreakpoint* aBreak);

    QPointer<TBreakPoints> fBreakPoints;
    // Followed across reloads; cleared by itself when the breakpoint goes.
    QPointer<TBreakpoint> fFocused;
    int fSortColumn = TBreakpointsModel::colFileName;
    Qt::SortOrder fSortDirection = Qt::AscendingOrder;
};

// The one instance while the GUI service holds it, else nullptr.
extern TTbxBreakpoints* TbxBreakpoints;
