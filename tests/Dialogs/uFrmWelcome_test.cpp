// The start page with the real editor service: one page at most, the history it shows, the
// feedback address it keeps, the last session it reloads, and the news with no network.
#include "Dialogs/uFrmWelcome.h"

#include "Dialogs/uFrmFeedback.h"
#include "Dialogs/uFrmHistory.h"
#include "Dialogs/uFrmNews.h"
#include "Platform/TMemIniFile.h"
#include "Services/EditorTestSupport.h"
#include "Services/uAppOptions.h"
#include "Services/uProject.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcStartPage.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeView>

namespace {

class StartPageTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because form belongs to the base. QApplication::focusWidget()
        // reports a widget only while a window of the program has the focus, and the check on the
        // filter field relies on that.
        EditorFixture::SetUp();
        QApplication::setActiveWindow(form.get());
    }
    void TearDown() override
    {
        // Pages go first, then the downloads they may have started, then the display steps those
        // downloads left behind. The base comes last, so that a late result does not reach objects
        // it has already torn down.
        EditorService->CloseAllPages();
        TfrmNews::WaitForDownloads();
        // The display steps of finished downloads.
        EXPECT_TRUE(QTest::qWaitFor([] { return !TfrmNews::IsBusy(); }, 5000));
        EditorFixture::TearDown();
    }

    // The page is fetched from the start page service and not through Open(), which gives false
    // when the page was already there. The result is null when the service holds no page.
    TStartPage* OpenStartPage(const QString& aName = TStartPageService::PageName)
    {
        EditorService->Open(aName, TOpenOptions());
        return qobject_cast<TStartPage*>(StartPageService->Page());
    }

    int StartPages() const
    {
        // GetPage() ends the loop with null past the last page. A cast that succeeds adds 1, so a
        // second start page would show as 2.
        int count = 0;
        for (int i = 0; EditorService->GetPage(i); ++i)
            count += qobject_cast<TStartPage*>(EditorService->GetPage(i)) != nullptr;
        return count;
    }

    TTestPrompts prompts;
};

} // namespace

TEST_F(StartPageTest, ASecondOpenActivatesTheOpenPageAndFocusesItsFilter)
{
    TStartPage* page = OpenStartPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Caption(), "Start page");
    OpenFile("a.py");
    ASSERT_NE(EditorService->ActivePage(), page);

    // The History action's name has no trailing "/".
    for (const QString& name : {QString("ide://TStartPage/"), QString("ide://TStartPage")}) {
        EXPECT_FALSE(EditorService->Open(name, TOpenOptions())) << qPrintable(name);
        EXPECT_EQ(StartPages(), 1);
        EXPECT_EQ(EditorService->ActivePage(), page);
        EXPECT_EQ(QApplication::focusWidget(), page->WelcomeFrame()->frmHistory1->edtFilter);
        // The file takes the front again, so the name without the slash starts from the same state
        // as the one with it.
        OpenFile("a.py");
    }

    // Once closed, the page must be forgotten by the service: a pointer kept there would lead the
    // next open to a page that is gone.
    ASSERT_TRUE(Host()->ClosePage(page, false, false));
    EXPECT_EQ(StartPageService->Page(), nullptr);
    EXPECT_NE(OpenStartPage(), nullptr);
    EXPECT_EQ(StartPages(), 1);
}

TEST_F(StartPageTest, APageOpenedBehindAFileFillsWhenItComesToTheFrontOrAfterTheFirstFrame)
{
    for (const bool front : {true, false}) {
        SCOPED_TRACE(front ? "brought to the front" : "after the first frame");
        // As at a start with a file given: the page opens, the file opens over it.
        TStartPage* page = OpenStartPage();
        ASSERT_NE(page, nullptr);
        const QString file = OpenFile("a.py")->FileName();
        // Posted events run before the check, so a build that was queued without regard to which
        // page is in front would be caught here.
        QApplication::processEvents();
        QWidget* sheet = page->UnderlyingControl();
        EXPECT_EQ(sheet->findChild<TfrmWelcome*>(), nullptr);
        EXPECT_EQ(page->Caption(), "Start page");

        if (front) {
            Host()->ForceActivePage(page);
            QApplication::processEvents();
        } else {
            // This fills the page without bringing it forward, which is why isVisible() below must
            // equal front: true in the first round, false in the second.
            TStartPage::BuildWaitingPages();
        }
        auto* frame = sheet->findChild<TfrmWelcome*>();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->isVisible(), front);
        // The file was opened after the page but before its frame was built, and it must be in the
        // list all the same.
        EXPECT_EQ(frame->frmHistory1->VisiblePaths(), QStringList({file}));
        // The second round needs an editor without pages; otherwise OpenStartPage() would come
        // back with the page that is already filled.
        ASSERT_TRUE(EditorService->CloseAllPages());
    }
}

TEST_F(StartPageTest, TheHistoryListFollowsTheRecentFilesNewestFirst)
{
    const QString a = OpenFile("a.py")->FileName();
    const QString b = OpenFile("b.py")->FileName();
    TStartPage* page = OpenStartPage();
    TfrmHistory* history = page->WelcomeFrame()->frmHistory1;
    EXPECT_EQ(history->VisiblePaths(), QStringList({b, a}));
    // A file added while the page is open shows at once.
    const QString c = OpenFile("c.py")->FileName();
    EXPECT_EQ(history->VisiblePaths(), QStringList({c, b, a}));
}

TEST_F(StartPageTest, TheFeedbackAddressIsKeptFromPageToPageAndAcrossSessions)
{
    TStartPage* page = OpenStartPage();
    QLineEdit* email = page->WelcomeFrame()->frmFeedback1->Edit1;
    // Untouched, the field shows its hint and holds nothing.
    EXPECT_TRUE(email->text().isEmpty());
    EXPECT_EQ(email->placeholderText(), "Your email (optional)");
    email->setFocus();
    QTest::keyClicks(email, "me@example.org");
    // The typed text has to reach the service by the time the page has closed, since the next page
    // takes the address from there.
    ASSERT_TRUE(Host()->ClosePage(page, false, false));
    EXPECT_EQ(StartPageService->FeedbackEmail(), "me@example.org");

    page = OpenStartPage();
    EXPECT_EQ(page->WelcomeFrame()->frmFeedback1->Edit1->text(), "me@example.org");
    ASSERT_TRUE(AppOptions->SaveToDisk());
    // A fresh reader over the file shows what reached the disk, and the default "?" tells a
    // missing key from an empty address.
    EXPECT_EQ(TMemIniFile(AppPaths.MainSettingsFile).ReadString("General", "feedback.email", "?"),
              "me@example.org");
}

TEST_F(StartPageTest, ReloadLastSessionBringsBackTheProjectTheFilesAndTheActiveDocument)
{
    QDir(dir.path()).mkdir("proj");
    const QString project = dir.filePath("proj") + "/";
    QStringList files;
    for (const char* name : {"proj/one.py", "two.py", "three.py"})
        files << OpenFile(name)->FileName();
    ProjectService->OpenProject(project, false);
    ASSERT_NE(ProjectService->ActiveProject(), nullptr);
    // The second file is the one being worked on.
    ASSERT_TRUE(EditorService->Open(files[1], TOpenOptions()));
    // The snapshot has to come before the closing, while the files, the project and the active
    // document are still there to record.
    AppOptions->SessionOptions()->TakeSessionSnapshot();
    ASSERT_TRUE(EditorService->CloseAllPages());
    ASSERT_TRUE(ProjectService->CloseActiveProject());

    TStartPage* page = OpenStartPage();
    QTest::mouseClick(page->WelcomeFrame()->SpeedButton1, Qt::LeftButton);
    ASSERT_NE(ProjectService->ActiveProject(), nullptr);
    EXPECT_EQ(ProjectService->ActiveProject()->RootPath(), project);
    for (const QString& file : files)
        EXPECT_NE(EditorService->FindBuffer(file), nullptr) << qPrintable(file);
    ASSERT_TRUE(EditorService->HasActiveBuffer());
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), files[1]);
}

TEST_F(StartPageTest, WithoutNetworkTheNewsSayTheyAreUnavailableAndNoNewerVersionShows)
{
    // The tests' endpoint is a closed port on this machine.
    TStartPage* page = OpenStartPage();
    TfrmWelcome* frame = page->WelcomeFrame();
    // The download runs in the background, so the text is polled for up to ten seconds and not
    // read once. The version panel is looked at after that, when the failure is known to have
    // arrived.
    ASSERT_TRUE(QTest::qWaitFor(
        [frame] {
            return frame->frmNews->HTMLViewer1->toPlainText() == "Couldn't download the news..";
        },
        10000));
    EXPECT_FALSE(frame->pnlNewVersion->isVisible());
}

TEST_F(StartPageTest, TheFeedbackPanelFoldsOutAndBackWithAClickOnItsHandle)
{
    TfrmWelcome* frame = OpenStartPage()->WelcomeFrame();
    EXPECT_EQ(frame->pnlFeedback->width(), TfrmWelcome::FoldedFeedbackWidth);
    QTest::mouseClick(frame->Image4, Qt::LeftButton);
    EXPECT_EQ(frame->pnlFeedback->width(), TfrmWelcome::UnfoldedFeedbackWidth);
    EXPECT_TRUE(frame->frmFeedback1->isVisible());
    QTest::mouseClick(frame->Image4, Qt::LeftButton);
    EXPECT_EQ(frame->pnlFeedback->width(), TfrmWelcome::FoldedFeedbackWidth);
    EXPECT_FALSE(frame->frmFeedback1->isVisible());
}

TEST_F(StartPageTest, ClosingTheLastPageShowsTheHintAndAClickOnItOpensTheStartPage)
{
    auto* hint = form->findChild<QLabel*>("lblPlaceholder");
    ASSERT_NE(hint, nullptr);
    TStartPage* page = OpenStartPage();
    ASSERT_NE(page, nullptr);
    // The hint and the page exclude each other: hidden while the page is open, shown after the
    // last page closes, hidden again once the click has opened a new one.
    EXPECT_FALSE(hint->isVisible());
    ASSERT_TRUE(Host()->ClosePage(page, false, false));
    Settle();
    ASSERT_TRUE(hint->isVisible());
    QTest::mouseClick(hint, Qt::LeftButton);
    EXPECT_EQ(StartPages(), 1);
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(StartPageTest, TheServiceOpensThePageOnceTheIdeHasLoaded)
{
    StartPageService->ApplicationLoaded();
    EXPECT_EQ(StartPages(), 1);
}
