// The start page's history list over the real recent-files history: order, icons, the filter
// and the keys, typed and clicked into the real controls.
#include "Dialogs/uFrmHistory.h"

#include "Services/EditorTestSupport.h"
#include "Services/IDEHistory.h"
#include "Utils/uCommonUIFunctions.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QUrl>

namespace {

// Fills the recent-files history with three files and a folder, shows a TfrmHistory over it and
// drives the filter box and the tree. SetUp writes the history before it calls Reload, which is
// what brings the entries into the list. Tests name entries by their index in files, which runs
// from oldest to newest, while the list runs the other way. Opening is checked through the editor
// service's buffers.
class HistoryFrameTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        QDir(dir.path()).mkdir("Project");
        // The slash at the end is part of the entry stored, and the list is expected to give it
        // back.
        folder = dir.filePath("Project") + "/";
        // Oldest first, as the history keeps them.
        for (const char* name : {"alpha.PY", "notes.txt", "beta.py"})
            files << Write(name);
        // Starts from an empty history, since tests rely on exactly four entries and on their row
        // numbers.
        EditorService->History()->Clear();
        EditorService->History()->Add(files[0]);
        EditorService->History()->Add(folder);
        EditorService->History()->Add(files[1]);
        EditorService->History()->Add(files[2]);
        frame = std::make_unique<TfrmHistory>();
        frame->resize(400, 300);
        frame->show();
        QApplication::setActiveWindow(frame.get());
        frame->Reload();
    }
    void TearDown() override
    {
        // The frame is destroyed before the base fixture takes down what the frame works on.
        frame.reset();
        EditorFixture::TearDown();
    }

    QRect RowRect(int aRow) const
    {
        return frame->vt->visualRect(frame->vt->model()->index(aRow, 0));
    }

    std::unique_ptr<TfrmHistory> frame;
    QString folder;
    QStringList files;
};

} // namespace

TEST_F(HistoryFrameTest, ListsTheNewestFirstAndGivesOnlyFoldersAnIcon)
{
    EXPECT_EQ(frame->VisiblePaths(), QStringList({files[2], files[1], folder, files[0]}));
    const QAbstractItemModel* model = frame->vt->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        // Rows from the top are beta.py, notes.txt, the folder and alpha.PY, so the folder is row
        // 2.
        const bool isFolder = row == 2;
        EXPECT_EQ(!model->index(row, 0).data(Qt::DecorationRole).isNull(), isFolder) << row;
    }
}

TEST_F(HistoryFrameTest, TheFilterIgnoresCaseAndSelectsTheFirstMatch)
{
    frame->edtFilter->setFocus();
    // The filter reads the whole path, and the temporary folder's random name may hold any two
    // letters; a dot it never holds.
    QTest::keyClicks(frame->edtFilter, ".PY");
    EXPECT_EQ(frame->VisiblePaths(), QStringList({files[2], files[0]}));
    // The selection lands on the first match without any key in the list, so Enter has a row to
    // act on.
    EXPECT_EQ(frame->SelectedPaths(), QStringList({files[2]}));
    frame->edtFilter->clear();
    EXPECT_EQ(frame->VisiblePaths().size(), 4);
}

TEST_F(HistoryFrameTest, EnterOpensEverySelectedRowAndClearsTheFilter)
{
    frame->edtFilter->setFocus();
    QTest::keyClicks(frame->edtFilter, ".py");
    // Down moves into the list on the first match; Shift+Down adds the next one.
    QTest::keyClick(frame->edtFilter, Qt::Key_Down);
    ASSERT_TRUE(frame->vt->hasFocus());
    QTest::keyClick(frame->vt, Qt::Key_Down, Qt::ShiftModifier);
    // Down only moves the focus and keeps beta.py selected; if it also moved a row, Shift+Down
    // would have no second match to add.
    EXPECT_EQ(frame->SelectedPaths(), QStringList({files[2], files[0]}));
    QTest::keyClick(frame->vt, Qt::Key_Return);
    EXPECT_NE(EditorService->FindBuffer(files[2]), nullptr);
    EXPECT_NE(EditorService->FindBuffer(files[0]), nullptr);
    // notes.txt was filtered out and not selected, so it must stay closed.
    EXPECT_EQ(EditorService->FindBuffer(files[1]), nullptr);
    EXPECT_TRUE(frame->edtFilter->text().isEmpty());
}

TEST_F(HistoryFrameTest, TypingInTheListGoesOnInTheFilter)
{
    frame->vt->setFocus();
    // keyClicks sends all three letters to the tree, even after the focus has moved to the filter.
    // The tree therefore has to pass on each letter, not just the first.
    QTest::keyClicks(frame->vt, "not");
    EXPECT_EQ(frame->edtFilter->text(), "not");
    EXPECT_TRUE(frame->edtFilter->hasFocus());
    EXPECT_EQ(frame->VisiblePaths(), QStringList({files[1]}));
    frame->vt->setFocus();
    // Backspace is passed on as well and shortens "not" to "no".
    QTest::keyClick(frame->vt, Qt::Key_Backspace);
    EXPECT_EQ(frame->edtFilter->text(), "no");
}

TEST_F(HistoryFrameTest, ADoubleClickOpensAndWithCtrlShowsTheEntryInTheFileManager)
{
    QList<QUrl> shown;
    TShellLaunchers launchers = DefaultShellLaunchers();
    // Only this launcher is replaced in a copy of the defaults. It records the item and reports
    // success at once, so no file manager starts. It holds a reference to the local list, so the
    // previous launchers must be back before the test ends.
    launchers.ShowItem = [&shown](const QUrl& aItem, std::function<void(bool)> aDone) {
        shown << aItem;
        aDone(true);
    };
    const TShellLaunchers previous = SetShellLaunchers(launchers);
    QTest::mouseClick(frame->vt->viewport(), Qt::LeftButton, {}, RowRect(1).center());
    QTest::mouseDClick(frame->vt->viewport(), Qt::LeftButton, Qt::ControlModifier,
                       RowRect(1).center());
    EXPECT_EQ(shown, QList<QUrl>({QUrl::fromLocalFile(files[1])}));
    // Checked before the plain double click, which opens the same file and would hide an opening
    // caused by the Ctrl one.
    EXPECT_EQ(EditorService->FindBuffer(files[1]), nullptr);

    QTest::mouseDClick(frame->vt->viewport(), Qt::LeftButton, {}, RowRect(1).center());
    EXPECT_NE(EditorService->FindBuffer(files[1]), nullptr);
    SetShellLaunchers(previous);
}

TEST_F(HistoryFrameTest, ClearAllHistoryEmptiesTheList)
{
    frame->miClear->trigger();
    // Counted before Reload, so the history itself has to be empty and not just the view.
    EXPECT_EQ(EditorService->History()->Count(), 0);
    frame->Reload();
    EXPECT_TRUE(frame->VisiblePaths().isEmpty());
}
