// The Find in files dialog with the real services: scope rules, validation messages through the
// error dialog, real searches over files in a temporary folder, and the histories.
#include "Dialogs/dlgSearchInFiles.h"

#include "Platform/TMemIniFile.h"
#include "Services/EditorTestSupport.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcSearchResults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// Runs the dialog against the real search service and checks which scopes it offers, what input it
// refuses and what it remembers. A test shows the dialog, fills the combo boxes and clicks OK;
// accepted input hides the dialog and adds an entry to SearchResultsService. The search may still
// be running after the click, so WaitForSearches has to come before its matches are counted.
// Search texts, paths and masks are kept in the history settings, from which a second dialog fills
// its lists.
class SearchDialogTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        dialog = std::make_unique<TdlgSearchInfiles>();
    }
    void TearDown() override
    {
        dialog.reset();
        EditorFixture::TearDown();
    }

    // Shows the dialog without blocking, as Execute would.
    void Show()
    {
        // The scopes are worked out again at each showing, which the test that reopens the dialog
        // after closing the buffer relies on.
        dialog->show();
        QApplication::processEvents();
    }

    void ClickOK() { QTest::mouseClick(dialog->OKButton, Qt::LeftButton); }

    void WaitForSearches()
    {
        // Polls while events keep being handled, for up to ten seconds. With no results at all it
        // succeeds at once, and a timeout is recorded without ending the test.
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                for (int i = 0; i < SearchResultsService->ResultsCount(); ++i)
                    if (SearchResultsService->Results(i)->IsSearchInProgress())
                        return false;
                return true;
            },
            10000));
    }

    std::unique_ptr<TdlgSearchInfiles> dialog;
};

} // namespace

TEST_F(SearchDialogTest, WithoutProjectAndBufferTheDirectoryIsTheOnlyScope)
{
    Show();
    EXPECT_EQ(dialog->windowTitle(), "Find in files");
    EXPECT_TRUE(dialog->rbDirectory->isChecked());
    EXPECT_FALSE(dialog->rbCurProjFiles->isEnabled());
    EXPECT_FALSE(dialog->rbAllOpenFiles->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{dialog->cbxPath, dialog->cbxMasks,
                                                      dialog->cbRecursive, dialog->btnSelDir})
        EXPECT_TRUE(w->isEnabled()) << qPrintable(w->objectName());
    // Equal limits fix the height, so only the width can be changed.
    EXPECT_EQ(dialog->minimumHeight(), dialog->maximumHeight());
    EXPECT_GE(dialog->minimumWidth(), 300);
}

TEST_F(SearchDialogTest, WithAnOpenBufferOpenDocumentsArePreselectedAndTheFolderFieldsAreOff)
{
    OpenFile("a.py");
    Show();
    EXPECT_TRUE(dialog->rbAllOpenFiles->isChecked());
    EXPECT_TRUE(dialog->rbAllOpenFiles->isEnabled());
    EXPECT_FALSE(dialog->cbxPath->isEnabled());
    EXPECT_FALSE(dialog->btnSelDir->isEnabled());
    // A click on the directory scope turns them on.
    QTest::mouseClick(dialog->rbDirectory, Qt::LeftButton);
    EXPECT_TRUE(dialog->cbxPath->isEnabled());
    dialog->hide();

    // Reopened once the buffer is gone, the scope that is no longer there is given up.
    EditorService->CloseAllPages();
    Settle();
    // The click above moved the choice to the directory, so it is put back here to give Show a
    // scope it has to drop.
    dialog->rbAllOpenFiles->setChecked(true);
    Show();
    EXPECT_TRUE(dialog->rbDirectory->isChecked());
    EXPECT_FALSE(dialog->rbAllOpenFiles->isChecked());
}

TEST_F(SearchDialogTest, IncompleteInputIsRefusedWithItsMessageAndTheDialogStaysOpen)
{
    // Each row spoils one field and keeps the others good, so the refusal can only come from that
    // field. Spaces alone count as blank. A null Message means the wording is left open and the
    // text just must not be empty.
    const struct
    {
        const char* Name;
        const char* Text;
        const char* Path;
        const char* Masks;
        bool RegExp;
        const char* Message;
    } cases[] = {
        {"blank search text", "   ", "/tmp/", "*.py", false, "Search text can not be blank"},
        {"no directory", "x", "  ", "*.py", false, "You must specify a directory"},
        {"no masks", "x", "/tmp/", " ", false, "You must specify at least one mask"},
        {"malformed pattern", "(ab", "/tmp/", "*.py", true, nullptr},
    };
    Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new object for each case, so that the count below covers this case's click alone.
        TTestPrompts prompts;
        prompts.Answer(mrOk);
        dialog->cbSearchText->setEditText(c.Text);
        dialog->cbxPath->setEditText(c.Path);
        dialog->cbxMasks->setEditText(c.Masks);
        dialog->cbRegExp->setChecked(c.RegExp);
        ClickOK();
        ASSERT_EQ(prompts.Requests().size(), 1);
        EXPECT_EQ(prompts.Requests().first().Title, "Error");
        if (c.Message)
            EXPECT_EQ(prompts.Requests().first().Text, c.Message);
        else
            EXPECT_FALSE(prompts.Requests().first().Text.isEmpty());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(SearchResultsService->ResultsCount(), 0);
    }
}

TEST_F(SearchDialogTest, OKSearchesTheTextAsTypedAndShowsTheResults)
{
    Write("a.py", "x =  needle\n");
    Show();
    // The leading space is part of the search and must not be trimmed.
    dialog->cbSearchText->setEditText(" needle");
    dialog->cbxPath->setEditText(dir.path() + "/");
    dialog->cbxMasks->setEditText("*.py");
    ClickOK();
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(SearchResultsService->ResultsCount(), 1);
    TSearchResults* results = SearchResultsService->Results(0);
    EXPECT_EQ(results->Settings().SearchStr, " needle");
    EXPECT_EQ(results->Settings().SearchType, stInDirectories);
    WaitForSearches();
    ASSERT_EQ(results->Count(), 1);
    // Offsets count from 1: in "x =  needle" the second space after the equals sign is the fifth
    // character, and the match starts there. A trimmed search text would have matched at 6.
    EXPECT_EQ(results->Items(0)->Offset, 5);
}

TEST_F(SearchDialogTest, TheEleventhSearchTextPushesTheOldestOutOfTheHistory)
{
    Write("a.py", "nothing\n");
    Show();
    dialog->cbxPath->setEditText(dir.path() + "/");
    dialog->cbxMasks->setEditText("*.py");
    // The list holds ten texts, so text11 pushes out text1.
    for (int i = 1; i <= 11; ++i) {
        dialog->cbSearchText->setEditText(QStringLiteral("text%1").arg(i));
        ClickOK();
        WaitForSearches();
        // OK has hidden the dialog, and the next round clicks its button again.
        dialog->show();
    }
    // Used again, a text moves to the top instead of appearing twice.
    dialog->cbSearchText->setEditText("TEXT5");
    ClickOK();
    WaitForSearches();
    // TEXT5 replaces text5 in spite of the different case and keeps its new spelling. After it
    // come text11 down to text2 without text5, nine entries, which makes ten in all.
    QStringList expected = {"TEXT5"};
    for (int i = 11; i >= 2; --i)
        if (i != 5)
            expected << QStringLiteral("text%1").arg(i);
    QStringList items;
    for (int i = 0; i < dialog->cbSearchText->count(); ++i)
        items << dialog->cbSearchText->itemText(i);
    EXPECT_EQ(items, expected);

    QStringList stored;
    IniReadStringList(*AppOptions->HistoryIni(), "TdlgSearchInfiles.cbSearchText.Items", stored);
    EXPECT_EQ(stored, expected);
    QStringList paths;
    IniReadStringList(*AppOptions->HistoryIni(), "TdlgSearchInfiles.cbxPath.Items", paths);
    // The same path was used in all twelve searches and is still listed once.
    EXPECT_EQ(paths, QStringList({dir.path() + "/"}));

    // A new dialog starts from the stored histories: the path and masks filled in, the search
    // text empty.
    TdlgSearchInfiles second;
    // The history fills the list of search texts, but none of them is put into the field.
    EXPECT_EQ(second.cbSearchText->count(), 10);
    EXPECT_EQ(second.cbSearchText->currentText(), "");
    EXPECT_EQ(second.cbxPath->currentText(), dir.path() + "/");
    EXPECT_EQ(second.cbxMasks->currentText(), "*.py");
}

TEST_F(SearchDialogTest, TheFolderButtonPutsTheChosenFolderWithATrailingSlash)
{
    Show();
    TTestPrompts prompts;
    // The folder prompt takes its answer from the same queue as file prompts.
    prompts.AnswerFiles({dir.path()});
    QTest::mouseClick(dialog->btnSelDir, Qt::LeftButton);
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(prompts.Requests().first().Title, "Select directory");
    // QTemporaryDir gives its path without a slash at the end, so the slash is the dialog's own
    // addition.
    EXPECT_EQ(dialog->cbxPath->currentText(), dir.path() + "/");
}
