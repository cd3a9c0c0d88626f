// The caret history of text pages, on a real editor control in a real tab control; a small text
// page stands in for the full buffer, which needs the editor service.
#include "Editor/BufferPageEx.h"
#include "Editor/CoreEditorAdapter.h"
#include "Editor/PageMasterView.h"
#include "Platform/TMemIniFile.h"
#include "Services/uAppOptions.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

namespace {

class TTextPage : public TBufferPageEx
{
public:
    TTextPage(TPageMasterModel* aMaster, const QString& aFileName) : TBufferPageEx(aMaster)
    {
        fFileName = aFileName;
        fMemo = new TCoreEditorControl();
        fMemo->InsertText("line one\nline two\nline three\n");
    }
    ~TTextPage() override { delete fMemo; }
    void DoUnderlyingControlReady() override {}
    void SetFileName(const QString& Value) override { fFileName = Value; }
    bool GetModified() const override { return false; }
    void SetModified(bool) override {}
    void SetNewAndUnsaved(bool Value) override { fNewAndUnsaved = Value; }
};

class CaretHistory : public ::testing::Test
{
protected:
    TMemIniFile history;
    TEditorOptions options{history};
    TPageMasterView view;
    TPageMasterModel master{&view};
};

} // namespace

TEST_F(CaretHistory, TheCaretComesBackWhereItWas)
{
    TTextPage page(&master, "/work/Mixed Case.py");
    page.Memo()->GotoXY(3, 2, false);
    options.SavePageHistoryOf(&page);
    EXPECT_EQ(history.ReadString("LastPositions", "/work/Mixed Case.py", ""), "3,2");
    TTextPage again(&master, "/work/Mixed Case.py");
    options.LoadPageHistoryTo(&again);
    EXPECT_EQ(again.Memo()->CaretXY(), QPoint(3, 2));
}

TEST_F(CaretHistory, ACaretAtTheStartKeepsTheOlderEntry)
{
    history.WriteString("LastPositions", "/a.py", "5,3");
    TTextPage page(&master, "/a.py");
    page.Memo()->GotoXY(1, 1, false);
    options.SavePageHistoryOf(&page);
    EXPECT_EQ(history.ReadString("LastPositions", "/a.py", ""), "5,3");
}

TEST_F(CaretHistory, MissingOrDamagedEntriesLandOnTheText)
{
    const struct
    {
        const char* Stored; // nullptr: no entry
        QPoint Expected;
    } cases[] = {
        {nullptr, {1, 1}},    // the default "0,0"
        {"x,y", {1, 1}},      // not numbers
        {"-5,-9", {1, 1}},    // below the text
        {"2,999", {1, 4}},    // beyond the last line, which is empty
        {"4,2,junk", {4, 1}}, // the line part does not convert
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored ? c.Stored : "none");
        history.Clear();
        if (c.Stored)
            history.WriteString("LastPositions", "/b.py", c.Stored);
        TTextPage page(&master, "/b.py");
        page.Memo()->GotoXY(3, 3, false);
        options.LoadPageHistoryTo(&page);
        EXPECT_EQ(page.Memo()->CaretXY(), c.Expected);
    }
}

TEST_F(CaretHistory, NamesTheFileCannotHoldAsKeysAreRememberedThroughTheFile)
{
    // Each is remembered apart: the INI ignores the case of keys and trims them.
    const struct
    {
        const char* Name;
        QPoint Caret;
    } cases[] = {
        {"/odd/a=b.py", {2, 2}},    {"/odd/A=b.py", {3, 3}},         {"/odd/x==.py", {4, 1}},
        {"/odd/trail.py ", {2, 3}}, {"/odd/line\nbreak.py", {3, 2}}, {"/odd/100%3D.py=", {5, 3}},
    };
    for (const auto& c : cases) {
        TTextPage page(&master, QString::fromUtf8(c.Name));
        page.Memo()->GotoXY(c.Caret.x(), c.Caret.y(), false);
        EXPECT_NO_THROW(options.SavePageHistoryOf(&page));
    }
    // Names that are keys stay where they always were, so older files read as before.
    EXPECT_FALSE(history.SectionExists("LastPositions"));

    QTemporaryDir dir;
    history.Rename(dir.filePath("history.ini"), false);
    history.UpdateFile();
    TMemIniFile reread(dir.filePath("history.ini"));
    TEditorOptions next{reread};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTextPage page(&master, QString::fromUtf8(c.Name));
        next.LoadPageHistoryTo(&page);
        EXPECT_EQ(page.Memo()->CaretXY(), c.Caret);
    }
    // A plain name does not pick up the caret of its encoded look-alike.
    TTextPage plain(&master, "/odd/100%3D.py");
    next.LoadPageHistoryTo(&plain);
    EXPECT_EQ(plain.Memo()->CaretXY(), QPoint(1, 1));
}
