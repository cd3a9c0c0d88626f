#pragma once
// The tool window "To-do List": the to-do service's entries in three columns, sorted by file,
// then by the sort column; the active file's rows are bold while a project is open. A table view:
// a tree view lays out every row again on each insertion and walks every changed row.
#include "Services/uSvcTodoList.h"
#include "Toolboxes/uCustomToolBox.h"

#include <QAbstractTableModel>
#include <QHash>

#include <deque>
#include <utility>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QProgressBar;
class QTableView;

class TTodoListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn
    {
        colDescription,
        colFile,
        colLine,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    // Takes a copy of the entries and sorts them.
    void SetItems(const TTodoItemList& aItems, int aColumn, Qt::SortOrder aOrder);
    // Sorts in copies of the entries from aFrom up to aTo (-1: the last); the rows held must be
    // the ones before. The rows go in where they belong, a bounded number of them now and the
    // rest from the event loop (Pending says how many wait), so that no batch holds the window.
    void AddItems(const TTodoItemList& aItems, int aFrom, int aColumn, Qt::SortOrder aOrder,
                  int aTo = -1);
    // Drops the rows of these files (names exactly as the entries hold them), shown or waiting;
    // the entries the rows stand for go down by those dropped.
    void RemoveFiles(const QStringList& aFileNames);
    // Entries taken but not shown yet.
    int Pending() const { return int(fPending.size() - fPendingNext); }
    // At most this many rows, or of separate insertions, go in per event.
    static constexpr int RowsPerStep = 2048;
    static constexpr int InsertionsPerStep = 24;
    // Rows of aFileName are bold (none for an empty name). Only the rows of the file that was
    // bold and of the new one are told of it: a file's rows lie together.
    void SetActiveFile(const QString& aFileName);
    // The rows of a file: first and one past the last (equal when it has none).
    std::pair<int, int> RowsOf(const QString& aFileName) const;
    const TTodoItem* ItemAt(int aRow) const;

    // The order of the rows: by file name ignoring case (exact ties ordinally), then by the
    // description ignoring case or by the line; the order reverses the whole comparison.
    static bool Less(const TTodoItem& aLeft, const TTodoItem& aRight, int aColumn);
    // The "Description" cell: the text up to its first carriage return, "..." when cut.
    static QString DescriptionText(const QString& aText);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // A row with its file name case-folded, the key the order starts with.
    struct TRow
    {
        QString Folded;
        TTodoItem Item;
    };
    // Appends copies of the entries from aFrom up to aTo to the store.
    void Store(const TTodoItemList& aItems, int aFrom, int aTo);
    static bool RowLess(const TRow& aLeft, const TRow& aRight, int aColumn);
    bool Before(int aLeft, int aRight, int aColumn, Qt::SortOrder aOrder) const;
    // Puts in a bounded share of the pending rows; schedules itself again while some remain.
    void InsertPending();
    // Tells the view that the rows of aFileName are to be painted again.
    void RepaintFile(const QString& aFileName);

    // The rows as they came, never moved (a deque), and their order on screen.
    std::deque<TRow> fStore;
    std::vector<int> fOrder;
    // Stored rows not yet in the order, sorted; the ones before fPendingNext are in.
    std::vector<int> fPending;
    std::size_t fPendingNext = 0;
    // How many of the service's entries the rows stand for (the next AddItems starts there).
    int fTaken = 0;
    int fColumn = colLine;
    Qt::SortOrder fSortOrder = Qt::AscendingOrder;
    bool fStepScheduled = false;
    QHash<QString, QString> fFolded;
    // The file painted bold, and its identity (FileNameKey).
    QString fActiveFile;
    QString fActiveKey;
};

class TtbxTodolist : public TCustomToolBox
{
    Q_OBJECT

public:
    explicit TtbxTodolist(QWidget* parent = nullptr);
    ~TtbxTodolist() override;

    // Rebuilds the rows from the service's entries, keeping the focused row's index.
    Q_INVOKABLE void TodolistChanged();
    Q_INVOKABLE void InvalidateVT();
    // Sorts in the service's entries from aFrom up to aTo.
    void EntriesAppended(int aFrom, int aTo);
    void EntriesRemoved(const QStringList& aFileNames);
    // Opens the focused entry's file with the caret on its comment.
    void actJumpToSourceExecute();

    QTableView* View() const { return fView; }
    // Where the scan stands: scanning (files read of those listed), or done (entries in files).
    QLabel* ScanStateLabel() const { return fScanState; }
    // Shown while the service is off (says so and offers to turn it on) or has no tokens (says
    // where they are set).
    QFrame* OffNotice() const { return fOffNotice; }
    QPushButton* TurnOnButton() const { return fTurnOn; }
    TTodoListModel* Model() const { return fModel; }
    QAction* actJumpToSource;
    QMenu* PopupMenu;

private:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
    // Shows the notice while the list is off, or on without a token to look for.
    void UpdateNotice();
    void UpdateScanState();
    // Bold rows for the active file while a project is open.
    void UpdateActiveFile();

    QFrame* fOffNotice;
    QLabel* fOffText;
    QPushButton* fTurnOn;
    QTableView* fView;
    // The state's line sits in a strip of fixed height without a layout: a new text then lays
    // out nothing else (a relayout of the window costs more than the rows' update).
    QWidget* fScanStrip;
    QLabel* fScanState;
    TTodoListModel* fModel;
    QProgressBar* fProgress;
    int fSortColumn = TTodoListModel::colLine;
    Qt::SortOrder fSortOrder = Qt::AscendingOrder;
};

// The one instance while the GUI service holds it, else nullptr.
extern TtbxTodolist* tbxTodolist;
