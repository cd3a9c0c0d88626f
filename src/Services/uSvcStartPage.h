#pragma once
// The start page service: registers the start page, opens it once the IDE has loaded, keeps it
// unique, reloads its history list and keeps the feedback e-mail address between sessions.
#include "Editor/PageMasterModel.h"
#include "Services/EditorEvents.h"
#include "Services/uServiceManager.h"

#include <QPointer>
#include <QString>

#include <functional>

// What the service asks of the open start page. The page lives in the windows layer and
// implements this beside its page model.
class IStartPageView
{
public:
    virtual void ReloadHistory() = 0;
    // Focuses the history's filter edit.
    virtual void FocusFilter() = 0;
    virtual QString FeedbackEmail() const = 0;
    virtual void SetFeedbackEmail(const QString& aEmail) = 0;

protected:
    ~IStartPageView() = default;
};

class TStartPageService : public TCustomIDEService, public IEditorEventObserver
{
    Q_OBJECT
    Q_PROPERTY(QString FeedbackEmail READ FeedbackEmail WRITE SetFeedbackEmail)

public:
    TStartPageService();

    // The name every opener uses.
    static inline const QString PageName = QStringLiteral("ide://TStartPage/");

    // The start page's class, and a call that waits for the page's network workers to end; both
    // installed by the windows layer at start-up.
    static void SetPageClass(const TBasePageModelClass& aPageClass,
                             std::function<void()> aWaitForWorkers);

    void LoadSettings() override;
    void SaveSettings() override;
    void Initialize() override;
    void Finalize() override;
    void ApplicationLoaded() override;
    void OnEditorEvent(TEditorEventRecord& aEvent) override;

    // The start page now open, or nullptr.
    TBasePageModel* Page() const { return fPage; }
    QString FeedbackEmail() const { return fFeedbackEmail; }
    void SetFeedbackEmail(const QString& aValue) { fFeedbackEmail = aValue; }

private:
    IStartPageView* View() const;

    QPointer<TBasePageModel> fPage;
    QString fFeedbackEmail;
    bool fObserving = false;
};

extern TStartPageService* StartPageService;
