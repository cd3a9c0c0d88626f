#pragma once
// The start page's history: the recent files and project folders, newest first, with a filter.
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QStandardItemModel;
class QTreeView;

class TfrmHistory : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmHistory(QWidget* parent = nullptr);

    // Rebuilds the rows from the editor service's history; the filter text stays but every row
    // shows until it changes.
    void Reload();
    // The paths of the visible rows, top to bottom.
    QStringList VisiblePaths() const;
    // The paths of the selected rows, top to bottom.
    QStringList SelectedPaths() const;

    QTreeView* vt;
    QLabel* Label1;
    QLineEdit* edtFilter;
    QMenu* PopupMenu1;
    QAction* miObselete;
    QAction* miClear;

protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
    void edtFilterChange();
    void SelectFirstVisibleRow();
    int FirstVisibleRow() const;
    // Opens the selection, or with Ctrl shows the focused entry in the file manager.
    void OpenSelection();

    QStandardItemModel* fModel;
};
