#pragma once
// The item model under each debugger list window: rows come from the debugger's model by index,
// and the model's change calls become the item model's signals.
#include "Debugger/uDebuggerUtils.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QPointer>
#include <QStringList>

class QAbstractItemView;
class QPoint;

class TDebugItemModel : public QAbstractTableModel, public IDebugListView
{
    Q_OBJECT

public:
    // Becomes aSource's view; a source that goes first leaves the model empty.
    TDebugItemModel(TDebugListModel* aSource, const QStringList& aCaptions, QObject* parent);
    ~TDebugItemModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Every row is asked for again.
    void Reload();

    void RowsAboutToBeInserted(int First, int Last) override;
    void RowsInserted() override;
    void RowsAboutToBeRemoved(int First, int Last) override;
    void RowsRemoved() override;
    void RowsChanged(int First, int Last) override;
    void ModelAboutToBeReset() override;
    void ModelReset() override;

protected:
    // The source's number of rows; called only while it exists.
    virtual int SourceCount() const = 0;
    TDebugListModel* Source() const { return fSource.data(); }

private:
    QPointer<TDebugListModel> fSource;
    QStringList fCaptions;
};

// The icon of a main view action ("actViewDebugWatches"); none before the main actions exist.
QIcon ViewActionIcon(const QString& aActionName);

// A double click on a row focuses it before the window acts on the focused row; elsewhere the
// focus stays.
void FocusRowAt(QAbstractItemView* aView, const QPoint& aViewportPos);
