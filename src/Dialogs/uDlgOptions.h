#pragma once
// The options dialog: a tree of option pages built from their ids, one page shown at a time, each
// validated when it is left and stored at OK, then the settings saved and applied.
#include <QDialog>
#include <QList>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TOptionFrame;

// The id of the page last focused in any options dialog during this run; never saved.
extern QString LastOptionPageID;

class TdlgOptions : public QDialog
{
    Q_OBJECT

public:
    explicit TdlgOptions(QWidget* aParent = nullptr);
    ~TdlgOptions() override;

    // Opens the dialog on the remembered page, or on StartPageIDName when it is not empty, shows
    // it modally and frees it. An unknown id raises after the dialog has gone.
    static void Execute(const QString& StartPageIDName);

    // Selects the page with that id (segments compare ignoring case; a first segment is found at
    // any depth). An unknown id raises "There is no option page named "<id>"!".
    void FocusPage(const QString& aPageIDName);

    // The pages, sorted by id ignoring case.
    const QList<TOptionFrame*>& Frames() const { return fFrames; }
    const QList<TOptionFrame*>& VisitedFrames() const { return fVisitedFrames; }
    TOptionFrame* CurFrame() const { return FCurFrame; }
    // The page of that class; nullptr when the dialog has none.
    template <typename T> T* Page() const
    {
        for (TOptionFrame* frame : fFrames)
            if (auto* page = qobject_cast<T*>(frame))
                return page;
        return nullptr;
    }

    QTreeWidget* tvCategories;
    QLabel* JvGradCap;
    QWidget* PageArea;
    QFrame* txtSubLine;
    QWidget* Panel1;
    QPushButton* Button2;
    QPushButton* Button1;

    // OK stores the visited pages, saves and applies; anything else cancels them. A refusal
    // keeps the dialog open.
    void done(int aResult) override;

private:
    void AddOptionFrames();
    QTreeWidgetItem* FindChildPageNode(QTreeWidgetItem* aParent, const QString& aSegment) const;
    QTreeWidgetItem* FindOrAddPageNode(const QString& aIDName, bool aAdding, TOptionFrame* aPage);
    // False when the page being left refused.
    bool ShowFrame(TOptionFrame* aFrame);
    void ShowCurrentPageInHeader();
    void tvCategoriesClick();
    // False when the dialog must stay open.
    bool CloseQueryOK();
    void CancelVisited();

    QList<TOptionFrame*> fFrames;
    QList<TOptionFrame*> fVisitedFrames;
    TOptionFrame* FCurFrame = nullptr;
};
