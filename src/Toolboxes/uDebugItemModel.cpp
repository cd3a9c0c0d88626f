/*
 * Forwards a debugger list's change calls to Qt's begin/end and dataChanged signals, so that
 * attached views follow the list without knowing it. Data flows the other way on demand: a view
 * asks for rows and the source answers by index. The two icon and focus helpers at the end serve
 * the tool windows.
 */
#include "Toolboxes/uDebugItemModel.h"

#include "Services/uSvcGUI.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMainWindow>

TDebugItemModel::TDebugItemModel(TDebugListModel* aSource, const QStringList& aCaptions,
                                 QObject* parent)
    : QAbstractTableModel(parent), fSource(aSource), fCaptions(aCaptions)
{
    if (!aSource)
        return;
    aSource->SetView(this);
    // The QPointer would go null silently; the reset tells the views that their rows are gone.
    connect(aSource, &QObject::destroyed, this, [this] {
        beginResetModel();
        fSource = nullptr;
        endResetModel();
    });
}

TDebugItemModel::~TDebugItemModel()
{
    // Another model may have become the source's view since, and its registration must stay.
    if (fSource && fSource->View() == this)
        fSource->SetView(nullptr);
}

int TDebugItemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !fSource ? 0 : SourceCount();
}

int TDebugItemModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(fCaptions.size());
}

QVariant TDebugItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < fCaptions.size())
        return fCaptions.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TDebugItemModel::Reload()
{
    beginResetModel();
    endResetModel();
}

void TDebugItemModel::RowsAboutToBeInserted(int First, int Last)
{
    // Both ends are inclusive: First 2 and Last 4 announce three rows. Qt needs the matching
    // RowsInserted call once the source has changed.
    beginInsertRows(QModelIndex(), First, Last);
}

void TDebugItemModel::RowsInserted()
{
    endInsertRows();
}

void TDebugItemModel::RowsAboutToBeRemoved(int First, int Last)
{
    beginRemoveRows(QModelIndex(), First, Last);
}

void TDebugItemModel::RowsRemoved()
{
    endRemoveRows();
}

void TDebugItemModel::RowsChanged(int First, int Last)
{
    // With three captions, a change of rows 2 to 4 covers cells (2,0) to (4,2).
    emit dataChanged(index(First, 0), index(Last, columnCount() - 1));
}

void TDebugItemModel::ModelAboutToBeReset()
{
    beginResetModel();
}

void TDebugItemModel::ModelReset()
{
    endResetModel();
}

QIcon ViewActionIcon(const QString& aActionName)
{
    QMainWindow* window = GUIService ? GUIService->MainWindow() : nullptr;
    auto* action = window ? window->findChild<QAction*>(aActionName) : nullptr;
    return action ? action->icon() : QIcon();
}

void FocusRowAt(QAbstractItemView* aView, const QPoint& aViewportPos)
{
    const QModelIndex index = aView->indexAt(aViewportPos);
    if (index.isValid())
        aView->setCurrentIndex(index);
}
