#pragma once

#include "Editor/CoreEditorAdapter.h"
#include "Editor/PageMasterModel.h"

#include <QPointer>
#include <QString>

// The text page as the editor layer sees it: a file name, the editor control, and the flags the
// page host and the middleware read. The text-file page fills in the abstract operations and
// creates the control.
class TBufferPageEx : public TBasePageModel
{
    Q_OBJECT
    Q_PROPERTY(TCoreEditorControl* Memo READ Memo)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool Modified READ GetModified WRITE SetModified)
    Q_PROPERTY(bool NewAndUnsaved READ NewAndUnsaved WRITE SetNewAndUnsaved)

public:
    explicit TBufferPageEx(TPageMasterModel* aMaster);

    TCoreEditorControl* Memo() const { return fMemo; }
    const QString& FileName() const { return fFileName; }
    virtual void SetFileName(const QString& Value) = 0;
    bool ReadOnly() const { return fReadOnly; }
    void SetReadOnly(bool Value) { fReadOnly = Value; }
    virtual bool GetModified() const = 0;
    virtual void SetModified(bool Value) = 0;
    bool NewAndUnsaved() const { return fNewAndUnsaved; }
    virtual void SetNewAndUnsaved(bool Value) = 0;

    // True while the page's text is read from a file; the middleware ignores text changes then.
    bool _IsLoading = false;

    // A note about this page for the editor window's status bar, such as why its error marks
    // are off; empty for none.
    const QString& StatusNote() const { return fStatusNote; }
    void SetStatusNote(const QString& aNote)
    {
        if (aNote == fStatusNote)
            return;
        fStatusNote = aNote;
        emit StatusNoteChanged();
    }

signals:
    void StatusNoteChanged();

protected:
    QString fFileName;
    bool fNewAndUnsaved = false;
    QPointer<TCoreEditorControl> fMemo;
    bool fReadOnly = false;
    QString fStatusNote;
};
