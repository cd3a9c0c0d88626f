#pragma once
// The start page: an editor tab with the history, the getting-started buttons, the news, a tip of
// the day and a fold-out feedback form.
#include "Editor/PageMasterModel.h"
#include "Services/uSvcStartPage.h"

#include <QPointer>
#include <QWidget>

class QGridLayout;
class QLabel;
class QToolButton;
class QTreeWidget;
class TfrmFeedback;
class TfrmHistory;
class TfrmNews;
class TfrmTipOfTheDay;

class TfrmWelcome : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmWelcome(QWidget* parent = nullptr);

    static constexpr int FoldedFeedbackWidth = 25;
    static constexpr int UnfoldedFeedbackWidth = 350;
    // Below this width the columns go two by two.
    static constexpr int WideLayoutWidth = 720;

    // Folds the feedback panel out, or back in when it is out.
    void ToggleFeedback();
    // Fills the developer's inspector with the properties of aTarget.
    void InspectObject(QObject* aTarget);

    TfrmHistory* frmHistory1;
    QWidget* Panel1;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton4;
    QToolButton* SpeedButton5;
    TfrmNews* frmNews;
    TfrmTipOfTheDay* frmTipOfTheDay1;
    QLabel* pnlNewVersion;
    QWidget* pnlFeedback;
    QWidget* Image4;
    TfrmFeedback* frmFeedback1;
    QWidget* pnlInsp;
    QTreeWidget* JvInspector1;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
    void ArrangeColumns(bool aWide);
    void UpdateArrangement();

    QPointer<QObject> fInspected;
    QGridLayout* fGrid;
    QWidget* fHistoryHeading;
    QWidget* fStartHeading;
    QWidget* fNewsHeading;
    bool fWide = true;
};

class TStartPage : public TBasePageModel, public IStartPageView
{
    Q_OBJECT

public:
    explicit TStartPage(TPageMasterModel* aMaster);

    void DoUnderlyingControlReady() override;

    // The page's content, built now if the page has not been shown yet.
    TfrmWelcome* WelcomeFrame();

    void ReloadHistory() override;
    void FocusFilter() override;
    QString FeedbackEmail() const override;
    void SetFeedbackEmail(const QString& aEmail) override;

    // Registers the page class with the start page service, with the wait for its workers.
    static void Register();
    // Builds the content of the pages opened behind others, once the window has painted its
    // first frame.
    static void BuildWaitingPages();

protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
    void BuildWhenShown();
    void BuildFrame();

    QPointer<TfrmWelcome> fWelFrame;
    // The address given before the content was built.
    QString fFeedbackEmail;
};
