/*
 * Runs the page model against an in-memory view and compares the exact order of what it does.
 * Pages and the recording master write to one shared string list, so filling, caption refreshes
 * and document events appear in sequence. A page's sheet is a widget that registers itself in the
 * view's tab list and leaves it on destruction. The tests follow pages through adding, activating,
 * moving and closing, including refusals, exceptions, and a host or view that is destroyed early.
 */
#include "Editor/PageMasterModel.h"

#include "PageTestSupport.h"

#include <gtest/gtest.h>

#include <QList>
#include <QWidget>

#include <memory>

namespace {

// The program's view is the tab adaptor (TPageMasterView). This fake keeps its tabs in a plain
// list and, like Qt, moves the active index to the right neighbour when the active tab goes, so
// that the model's own sequences are checked without Qt's tab machinery.
class TFakeView;

// Belongs to the view in two separate ways: as a child widget from construction, and as a tab only
// once _SetParent has put it in the list.
class TFakeSheet : public QWidget, public IBasePageView
{
public:
    explicit TFakeSheet(QWidget* aOwner) : QWidget(aOwner) {}
    // Defined further down, where TFakeView is a complete type.
    ~TFakeSheet() override;

    void _SetPage(TBasePageModel* aBasePage) override { fPage = aBasePage; }
    int _GetPageIndex() override;
    void _SetPageIndex(int Value) override;
    void _SetParent(QObject* Value) override;
    void _SetCaption(const QString& Value) override { fCaption = Value; }
    QString _GetCaption() override { return fCaption; }
    void _SetPopupMenu(QMenu*) override {}
    void _SetImageIndex(int aImageIndex) override { fImageIndex = aImageIndex; }
    void MoveToAnotherHost(QWidget* aHost) override;

    // Not owned: the page goes first and takes its sheet along.
    TBasePageModel* fPage = nullptr;
    // Null while the sheet is not a tab, and again once the view is being destroyed.
    TFakeView* fView = nullptr;
    QString fCaption;
    int fImageIndex = -1;
};

class TFakeView : public QWidget, public IPageMasterView
{
public:
    // The sheets are child widgets, deleted by the QWidget destructor after fTabs is already gone.
    // Clearing their links first stops them from calling Remove on a dead list.
    ~TFakeView() override
    {
        for (TFakeSheet* sheet : fTabs)
            sheet->fView = nullptr;
    }

    void _TriggerChangeEvent() override
    {
        // The event passes its answer by reference, so a variable is needed even though the answer
        // is ignored here.
        intptr_t Data3 = 0;
        fMaster->DoDocumentEvent(dePageChanged, fMaster->ActivePage(), QString(), nullptr, Data3);
    }
    void _SetPageMaster(TPageMasterModel* aPageMaster) override { fMaster = aPageMaster; }
    // Only the first tab is made active, and without an event. Later tabs leave the active index
    // alone, and activating them is up to the model.
    void _AddPage(TBasePageModel* NewPage) override
    {
        NewPage->Adaptor()->_SetParent(this);
        if (fTabs.size() == 1)
            fMaster->SetActivePageIndex(0);
    }
    // QList::at requires a valid index, so the model has to check the range before it asks.
    TBasePageModel* _GetPage(int index) override { return fTabs.at(index)->fPage; }
    int _GetActivePageIndex() override { return fActive; }
    // Stores the index without raising an event, which keeps plain activation silent.
    void _SetActivePageIndex(int Value) override { fActive = Value; }
    void _SelectNextPage() override { Select(+1); }
    void _SelectPreviousPage() override { Select(-1); }
    QWidget* _GetUnderlyingControl() override { return this; }
    QWidget* _CreateUnderlyingPageObject() override { return new TFakeSheet(this); }
    int _GetPageCount() override { return fTabs.size(); }
    TPageMasterModel* _GetPageMaster() override { return fMaster; }

    void Insert(TFakeSheet* aSheet)
    {
        fTabs.append(aSheet);
        aSheet->fView = this;
    }
    // The sheet must be in the list. A tab removed left of the active one shifts the index: with 2
    // active, removing 0 gives 1, the same page. Removing the active last tab also steps back, and
    // removing the only tab gives -1. Removing an active tab in the middle keeps the index, which
    // now means the right neighbour.
    void Remove(TFakeSheet* aSheet)
    {
        const int i = fTabs.indexOf(aSheet);
        fTabs.removeAt(i);
        aSheet->fView = nullptr;
        if (i < fActive || fActive >= fTabs.size())
            --fActive;
    }
    void Select(int aStep)
    {
        if (fTabs.isEmpty())
            return;
        // The size is added before the remainder so that stepping back from 0 stays positive: with
        // three tabs, (0 - 1 + 3) % 3 is 2, and (2 + 1 + 3) % 3 is 0.
        fActive = (fActive + aStep + fTabs.size()) % fTabs.size();
        _TriggerChangeEvent();
    }

    // List order is tab order. The list does not own the sheets.
    QList<TFakeSheet*> fTabs;
    // An index into fTabs, or -1 when there are no tabs.
    int fActive = -1;
    TPageMasterModel* fMaster = nullptr;
};

// Leaves the tab list when a page is deleted; with the view already gone there is nothing to
// leave.
TFakeSheet::~TFakeSheet()
{
    if (fView)
        fView->Remove(this);
}

int TFakeSheet::_GetPageIndex()
{
    return fView ? fView->fTabs.indexOf(this) : -1;
}

// Needs an active page and a valid target index. The active page is remembered before the move and
// looked up again after it, because its position may change: moving active A from 0 to 2 in ABC
// gives BCA and active index 2.
void TFakeSheet::_SetPageIndex(int Value)
{
    TBasePageModel* active = fView->fMaster->ActivePage();
    fView->fTabs.move(_GetPageIndex(), Value);
    fView->fActive = fView->fTabs.indexOf(static_cast<TFakeSheet*>(active->UnderlyingControl()));
}

// The cast is unchecked, so the value must be a TFakeView. The widget's Qt parent stays as it was.
void TFakeSheet::_SetParent(QObject* Value)
{
    static_cast<TFakeView*>(Value)->Insert(this);
}

// The old view must let go first, since Insert overwrites the link to it. The sheet becomes the
// last and active tab of the target, and the change is announced through the target's master.
void TFakeSheet::MoveToAnotherHost(QWidget* aHost)
{
    fView->Remove(this);
    auto* target = static_cast<TFakeView*>(aHost);
    target->Insert(this);
    target->fActive = target->fTabs.size() - 1;
    target->_TriggerChangeEvent();
}

// Members are destroyed in reverse order, so the master goes before its view, and the log outlives
// both.
class PageMasterModel : public ::testing::Test
{
protected:
    void SetUp() override { fMaster = std::make_unique<TRecordingMaster>(fView.get(), fLog); }

    TTestPage* Add(const QString& aName, bool aMakeActive)
    {
        // Set before AddPage, because the page class built below is given this name.
        fNextName = aName;
        return static_cast<TTestPage*>(
            fMaster->AddPage(TestPageClass(fLog, fNextName), aMakeActive));
    }
    // Three pages A, B, C with the one at aActive active, and an empty log.
    void AddThree(int aActive)
    {
        for (const char* name : {"A", "B", "C"})
            Add(name, false);
        // The view has made A active by now; this moves the activity without an event, and the log
        // is cleared to hide the setup.
        fMaster->SetActivePageIndex(aActive);
        fLog.clear();
    }
    // Names are single letters, so the tab order reads as one word such as ABC.
    QString Order() const
    {
        QString order;
        for (int i = 0; i < fMaster->PageCount(); ++i)
            order += TRecordingMaster::NameOf(fMaster->GetPage(i));
        return order;
    }
    QString Active() const { return TRecordingMaster::NameOf(fMaster->ActivePage()); }
    // Gives null when no page has the name.
    TBasePageModel* Page(const QString& aName) const
    {
        for (int i = 0; i < fMaster->PageCount(); ++i)
            if (TRecordingMaster::NameOf(fMaster->GetPage(i)) == aName)
                return fMaster->GetPage(i);
        return nullptr;
    }

    QStringList fLog;
    QString fNextName;
    std::unique_ptr<TFakeView> fView = std::make_unique<TFakeView>();
    std::unique_ptr<TRecordingMaster> fMaster;
};

// Filling is logged before any event. A page added without activation raises none, even if it
// becomes active for being the first.
TEST_F(PageMasterModel, PagesAreFilledBeforeTheyAreAnnounced)
{
    Add("A", false);
    Add("B", false);
    EXPECT_EQ(fLog, QStringList({"fill A", "fill B"}));
    EXPECT_EQ(Active(), "A") << "the first page becomes active silently";

    fLog.clear();
    Add("C", true);
    EXPECT_EQ(fLog, QStringList({"fill C", "PageChanged C", "dePageChanged C"}));
    EXPECT_EQ(Order(), "ABC");
    EXPECT_EQ(Active(), "C");
}

// The bracketed number matches the page's index before closing. Closing the active middle page B
// makes A active, although the view would move to C, so the model picks the left neighbour itself.
// Closing the active first page goes to the right one.
TEST_F(PageMasterModel, AClosingSequenceEndsWithOneAnnouncementOfTheActivePage)
{
    const struct
    {
        int active;
        int close;
        QStringList events;
        const char* activeAfter;
        const char* orderAfter;
    } cases[] = {
        {0,
         0,
         {"dePageRequestClose A [0]", "dePageClosing A [0]", "PageChanged B", "dePageChanged B"},
         "B",
         "BC"},
        {2,
         2,
         {"dePageRequestClose C [2]", "dePageClosing C [2]", "PageChanged B", "dePageChanged B"},
         "B",
         "AB"},
        {1,
         1,
         {"dePageRequestClose B [1]", "dePageClosing B [1]", "PageChanged A", "dePageChanged A"},
         "A",
         "AC"},
        // An inactive page leaves the active one active.
        {2,
         0,
         {"dePageRequestClose A [0]", "dePageClosing A [0]", "PageChanged C", "dePageChanged C"},
         "C",
         "BC"},
        {0,
         2,
         {"dePageRequestClose C [2]", "dePageClosing C [2]", "PageChanged A", "dePageChanged A"},
         "A",
         "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << ", close " << c.close);
        // The new master is built while the old one still exists. The old one then goes with its
        // remaining pages, which leaves the shared view without tabs before three new ones are
        // added.
        fMaster = std::make_unique<TRecordingMaster>(fView.get(), fLog);
        AddThree(c.active);
        EXPECT_TRUE(fMaster->ClosePage(fMaster->GetPage(c.close), false, false));
        EXPECT_EQ(fLog, c.events);
        EXPECT_EQ(Active(), c.activeAfter);
        EXPECT_EQ(Order(), c.orderAfter);
    }
}

// With no page left to announce, the empty host is reported in place of a page change.
TEST_F(PageMasterModel, ClosingTheLastPageTellsThatTheHostIsEmpty)
{
    Add("A", true);
    fLog.clear();
    EXPECT_TRUE(fMaster->ClosePage(Page("A"), false, false));
    EXPECT_EQ(fLog, QStringList({"dePageRequestClose A [0]", "dePageClosing A [0]",
                                 "deAllPagesClosed host"}));
    EXPECT_EQ(fMaster->PageCount(), 0);
    EXPECT_EQ(fMaster->ActivePage(), nullptr);
    EXPECT_EQ(fMaster->GetPage(-1), nullptr);
    // No event loop runs in between, so the sheet has to be deleted during the close itself.
    EXPECT_TRUE(fView->findChildren<TFakeSheet*>().isEmpty()) << "the sheet went with its page";
}

// Other nonzero answers, such as 2 or -1, still let the page close.
TEST_F(PageMasterModel, OnlyAnAnswerOfOneRefusesTheClose)
{
    const struct
    {
        intptr_t answer;
        bool closes;
    } cases[] = {{0, true}, {1, false}, {2, true}, {-1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        fMaster = std::make_unique<TRecordingMaster>(fView.get(), fLog);
        AddThree(1);
        // The handler sees every event, so it answers only the close request and leaves the others
        // alone.
        fMaster->Answer = [&](TDocumentEvent aEvent, TBasePageModel*, intptr_t& Data3) {
            if (aEvent == dePageRequestClose)
                Data3 = c.answer;
        };
        EXPECT_EQ(fMaster->ClosePage(Page("B"), false, false), c.closes);
        EXPECT_EQ(Order(), c.closes ? "AC" : "ABC");
        EXPECT_EQ(fLog.contains("dePageClosing B [1]"), c.closes);
    }
}

// The second argument of ClosePage asks without closing, and the third closes without asking.
// Together they contradict each other and are rejected before any event is raised.
TEST_F(PageMasterModel, AQueryOnlyAsksAndNoQueryOnlyCloses)
{
    AddThree(0);
    for (intptr_t answer : {0, 1}) {
        fMaster->Answer = [answer](TDocumentEvent, TBasePageModel*, intptr_t& Data3) {
            Data3 = answer;
        };
        EXPECT_EQ(fMaster->ClosePage(Page("B"), true, false), answer == 0);
        EXPECT_EQ(fLog, QStringList({"dePageRequestClose B [1]"}));
        EXPECT_EQ(Order(), "ABC");
        fLog.clear();
    }

    // The handler from the loop's last round is still installed and answers 1 to every event, so
    // this close succeeds against a standing refusal.
    EXPECT_TRUE(fMaster->ClosePage(Page("B"), false, true)) << "NoQuery ignores the refusal";
    EXPECT_EQ(fLog, QStringList({"dePageClosing B [1]", "PageChanged A", "dePageChanged A"}));
    fLog.clear();

    EXPECT_THROW(fMaster->ClosePage(Page("A"), true, true), EAssertionFailed);
    EXPECT_TRUE(fLog.isEmpty());
    EXPECT_EQ(Order(), "AC");
}

// Both events come before the page is taken out, so an exception from either one reaches the
// caller with the order and the active page unchanged.
TEST_F(PageMasterModel, AHandlerExceptionLeavesThePageOpen)
{
    for (TDocumentEvent failing : {dePageRequestClose, dePageClosing}) {
        SCOPED_TRACE(DocumentEventName(failing));
        fMaster = std::make_unique<TRecordingMaster>(fView.get(), fLog);
        AddThree(0);
        fMaster->Answer = [failing](TDocumentEvent aEvent, TBasePageModel*, intptr_t&) {
            if (aEvent == failing)
                throw Exception("observer failed");
        };
        EXPECT_THROW(fMaster->ClosePage(Page("A"), false, false), Exception);
        EXPECT_EQ(Order(), "ABC");
        EXPECT_EQ(Active(), "A");
    }
}

// Both plain setters are silent. Forcing announces the page even though it is already active.
TEST_F(PageMasterModel, ActivationIsAnnouncedOnlyWhenForced)
{
    AddThree(0);
    fMaster->SetActivePageIndex(2);
    fMaster->SetActivePage(Page("B"));
    EXPECT_TRUE(fLog.isEmpty());
    EXPECT_EQ(Active(), "B");

    fMaster->ForceActivePage(Page("B"));
    EXPECT_EQ(fLog, QStringList({"PageChanged B", "dePageChanged B"}));
}

// From C at index 2 the next page is A at 0, and the previous one from there is C again. Each step
// is announced once.
TEST_F(PageMasterModel, SelectingTheNextAndPreviousPageWrapsAndAnnounces)
{
    AddThree(2);
    fMaster->SelectNextPage();
    EXPECT_EQ(Active(), "A");
    fMaster->SelectPreviousPage();
    EXPECT_EQ(Active(), "C");
    EXPECT_EQ(fLog, QStringList(
                        {"PageChanged A", "dePageChanged A", "PageChanged C", "dePageChanged C"}));
}

// With three pages the valid indexes are 0 to 2, so -1 and 3 fall just outside. A successful move
// raises no event, and activity stays with the page rather than the index.
TEST_F(PageMasterModel, MovePageAcceptsOnlyExistingIndexes)
{
    AddThree(0);
    for (int index : {-1, 3}) {
        try {
            fMaster->MovePage(Page("A"), index);
            ADD_FAILURE() << "no exception for " << index;
        } catch (const TPageMasterException& e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Incorrect page index %1 in MovePage").arg(index));
        }
        EXPECT_EQ(Order(), "ABC");
    }
    fMaster->MovePage(Page("A"), 2);
    EXPECT_EQ(Order(), "BCA");
    EXPECT_EQ(Active(), "A");
    EXPECT_EQ(Page("A")->PageIndex(), 2);
    EXPECT_TRUE(fLog.isEmpty());
}

// PageChanged entries are the refreshes, and they come before the event itself. A save refreshes
// all pages, a new file name only the page concerned, and dePageChanged the active page B although
// the event names A. The remaining events refresh nothing.
TEST_F(PageMasterModel, NotificationsRefreshTheCaptionsTheyMayChange)
{
    AddThree(1);
    const struct
    {
        TDocumentEvent event;
        const char* page;
        const char* data1;
        QStringList log;
    } cases[] = {
        {dePageSaved,
         "C",
         "",
         {"PageChanged A", "PageChanged B", "PageChanged C", "dePageSaved C"}},
        {dePageSaved,
         "C",
         "/x/old.py",
         {"PageChanged A", "PageChanged B", "PageChanged C", "dePageSaved C [/x/old.py]"}},
        {dePageFileNameChanged,
         "C",
         "/x/old.py",
         {"PageChanged C", "dePageFileNameChanged C [/x/old.py]"}},
        {dePageChanged, "A", "", {"PageChanged B", "dePageChanged A"}},
        {dePageOpened, "A", "", {"dePageOpened A"}},
        {dePageModified, "A", "", {"dePageModified A"}},
        {deIdleAfterModify, "A", "", {"deIdleAfterModify A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DocumentEventName(c.event));
        intptr_t Data3 = 0;
        fMaster->DoDocumentEvent(c.event, Page(c.page), c.data1, nullptr, Data3);
        EXPECT_EQ(fLog, c.log);
        fLog.clear();
    }
}

// The answer parameter travels by reference through the model, so a value set by the handler comes
// back to whoever raised the event.
TEST_F(PageMasterModel, TheHandlersAnswerReachesTheRaiser)
{
    AddThree(0);
    fMaster->Answer = [](TDocumentEvent, TBasePageModel*, intptr_t& Data3) { Data3 = 42; };
    intptr_t Data3 = 0;
    fMaster->DoDocumentEvent(dePageModified, Page("A"), QString(), nullptr, Data3);
    EXPECT_EQ(Data3, 42);
}

// The exception leaves AddPage after filling has begun. The half-made page must be gone from the
// tabs, with the previous page still active.
TEST_F(PageMasterModel, APageThatFailsToFillIsNeitherKeptNorAnnounced)
{
    Add("A", true);
    fLog.clear();
    fNextName = "B";
    TBasePageModelClass failing{"TTestPage", [this](TPageMasterModel* aMaster) {
                                    auto* page = new TTestPage(aMaster, fLog, fNextName);
                                    // Set inside the factory, after construction but before the
                                    // model fills the page.
                                    page->FailToFill = true;
                                    return page;
                                }};
    EXPECT_THROW(fMaster->AddPage(failing, true), Exception);
    EXPECT_EQ(fLog, QStringList({"fill B"}));
    EXPECT_EQ(Order(), "A");
    EXPECT_EQ(Active(), "A");
}

TEST_F(PageMasterModel, PagePropertiesGoThroughItsSheet)
{
    TTestPage* page = Add("A", false);
    auto* sheet = dynamic_cast<TFakeSheet*>(page->UnderlyingControl());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->fPage, page);
    EXPECT_EQ(page->Master(), fMaster.get());

    page->SetCaption("module.py");
    page->SetImageIndex(3);
    EXPECT_EQ(sheet->fCaption, "module.py");
    EXPECT_EQ(page->Caption(), "module.py");
    EXPECT_EQ(sheet->fImageIndex, 3);
    EXPECT_EQ(page->ImageIndex(), 3);

    // Zero is the COM success code: the id of IUnknown is found, the other one is not. The
    // reference calls below return -1 because no count is kept, so a page's life does not depend
    // on them.
    EXPECT_EQ(page->QueryInterface("{00000000-0000-0000-C000-000000000046}"), 0);
    EXPECT_NE(page->QueryInterface("{0F34153A-550A-4A47-8ABC-81289A589257}"), 0);
    EXPECT_EQ(page->_AddRef(), -1);
    EXPECT_EQ(page->_Release(), -1);
    EXPECT_NE(page, nullptr) << "_Release never frees";
}

TEST_F(PageMasterModel, PagesLeftOverGoWithTheirHost)
{
    AddThree(0);
    // QPointer turns null when its object is deleted, which shows whether the page was freed
    // without touching it.
    QPointer<TBasePageModel> page = Page("B");
    fMaster.reset();
    EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(fView->fTabs.isEmpty());
    EXPECT_TRUE(fLog.isEmpty()) << "a host that goes raises nothing";
}

// Reverses the usual order of destruction. The page outlives its sheet but is cut off from it, and
// the model no longer counts it.
TEST_F(PageMasterModel, AViewThatGoesFirstLeavesTheModelSafe)
{
    AddThree(0);
    QPointer<TBasePageModel> page = Page("B");
    fView.reset();
    EXPECT_EQ(fMaster->PageCount(), 0);
    EXPECT_EQ(fMaster->ActivePage(), nullptr);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page->PageIndex(), -1);
    EXPECT_EQ(page->UnderlyingControl(), nullptr);
    // Neither the view nor the model has freed the page, so the test deletes it.
    delete page.data();
}

} // namespace
