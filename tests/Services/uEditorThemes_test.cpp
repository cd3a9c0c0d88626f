// Switching themes in a running IDE: real editors, the output window, a tool window and the
// status bar, checked through the controls' state and through their pixels on the offscreen
// platform.
#include "Services/EditorTestSupport.h"

#include "Editor/ThemeStyle.h"
#include "Editor/uCoreEditorDataModule.h"
#include "Editor/uLexerDefinitions.h"
#include "Platform/SyntEdit/SyntRuleAnalyzer.h"
#include "Services/EditorForm.h"
#include "Services/uEditorThemes.h"
#include "Services/uGUIThemes.h"
#include "Toolboxes/uTbxOutput.h"

#include <QImage>
#include <QStatusBar>

namespace {

using SB = QsciScintillaBase;

// Paper and gutter differ by only 7 or 8 per channel, so the tests compare these colours exactly;
// a lightness check could not tell one from the other.
const TColor DarkPaper = RGBColor(0x1E, 0x1E, 0x1E);
const TColor DarkInk = RGBColor(0xD4, 0xD4, 0xD4);
const TColor DarkGutter = RGBColor(0x25, 0x25, 0x26);
const TColor DarkPanel = RGBColor(0x2D, 0x2D, 0x30);

QColor Q(TColor c)
{
    return TColorToQColor(c);
}

// The collection under test belongs to AppOptions, not to the fixture. The fixture adds the data
// module and two logs: the error lines and the names of the themes observers were told about.
class EditorThemes : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The fixture owns the module and the global only borrows it. It is set before
        // ApplicationLoaded, so that call already finds it in place.
        fDataModule = std::make_unique<TCoreEditorDataModule>();
        CoreEditorDataModule = fDataModule.get();
        // Languages first: the themes carry their styles.
        EditorService->ApplicationLoaded();
        Themes()->OnError = [this](const QString& aLine) { fErrors << aLine; };
        // Registered after ApplicationLoaded, so the log holds nothing from that call. A null
        // theme is logged as a word instead of being followed.
        fToken = Themes()->RegisterEventObserver([this](TIDETheme* aTheme) {
            fTold << (aTheme ? aTheme->DisplayName() : QStringLiteral("<none>"));
        });
    }

    void TearDown() override
    {
        // The lambda captures this fixture, and Themes() goes through AppOptions, so the observer
        // is taken out before the base class tears down. The global is cleared only after that,
        // which leaves the module reachable while the base cleans up.
        Themes()->UnregisterEventObserver(fToken);
        EditorFixture::TearDown();
        CoreEditorDataModule = nullptr;
    }

    static TIDEThemes* Themes() { return AppOptions->Themes(); }

    // A dark theme made the way the options page makes one: a copy of the default, changed.
    TIDETheme* MakeDark()
    {
        TIDETheme* dark = Themes()->CreateNewTheme("dark", Themes()->FindTheme("default theme"));
        const auto set = [dark](const char* aName, TColor aBack, TColor aFore) {
            TceThemeStyle* style = dark->FindStyle(aName);
            // A missing style is reported by name and skipped, so the remaining styles are still
            // set and the null pointer is never followed.
            EXPECT_NE(style, nullptr) << aName;
            if (!style)
                return;
            style->SetBgColor(aBack);
            style->Font().Color = aFore;
        };
        set("Editor.Default", DarkPaper, DarkInk);
        set("Editor.Line.Current", RGBColor(0x28, 0x28, 0x28), DarkInk);
        set("Editor.Gutter", DarkGutter, RGBColor(0x85, 0x85, 0x85));
        set("Editor.Gutter.Collapsing.Band", DarkGutter, RGBColor(0x60, 0x60, 0x60));
        set("Editor.Statusbar", RGBColor(0x00, 0x7A, 0xCC), RGBColor(0xFF, 0xFF, 0xFF));
        set("Toolwindow.Content", DarkPanel, DarkInk);
        set("Python.Reserved word", clNone, RGBColor(0x56, 0x9C, 0xD6));
        // The theme is in the collection but not yet current; the caller makes the switch. The
        // reserved word style was given clNone as background and has to show the paper colour
        // instead.
        return dark;
    }

    static QColor PixelAt(QWidget* aWidget, QPoint aPoint)
    {
        // The grab paints the widget into a pixmap, so aPoint counts from the widget's own top
        // left corner, not from the viewport's.
        return aWidget->grab().toImage().pixelColor(aPoint);
    }

    // A point on the third line of the memo, aX pixels from its left edge (negative: from the
    // right edge of the text area).
    static QPoint ThirdLine(TSyntMemo* aMemo, int aX)
    {
        const int height = static_cast<int>(aMemo->SendScintilla(SB::SCI_TEXTHEIGHT, 0L));
        // With a viewport 500 pixels wide starting at x = 10, an aX of -40 gives 500 + 10 - 40 =
        // 470.
        const int x = aX >= 0 ? aX : aMemo->viewport()->width() + aMemo->viewport()->x() + aX;
        return {x, aMemo->viewport()->y() + height * 2 + height / 2};
    }

    QStringList fErrors;
    QStringList fTold;
    int fToken = -1;
    std::unique_ptr<TCoreEditorDataModule> fDataModule;
};

} // namespace

// One editor has a language and one has none, because their styles are filled in different ways.
// The test goes to dark, opens and renames a third editor there, then returns to the default.
TEST_F(EditorThemes, SwitchingToADarkThemeRecoloursEveryEditorLiveAndTellsTheObservers)
{
    ASSERT_NE(Themes()->CurrentTheme(), nullptr);
    EXPECT_EQ(Themes()->CurrentTheme()->DisplayName(), "default theme");
    TBufferPage* python = OpenFile("a.py", "import os\n\ndef f():\n    return 1\n");
    TBufferPage* text = OpenFile("b.txt", "plain\ntext\nhere\n");
    TCoreEditorControl* pyMemo = python->Memo();
    TCoreEditorControl* textMemo = text->Memo();
    // The white start shows that the dark values read later come from the switch.
    EXPECT_EQ(pyMemo->SendScintilla(SB::SCI_STYLEGETBACK, SB::STYLE_DEFAULT),
              ColorToRGB(RGBColor(0xFF, 0xFF, 0xFF)));

    // The log is compared as a whole list below, so entries from before the switch have to go.
    fTold.clear();
    Themes()->SetCurrentTheme(MakeDark());

    EXPECT_EQ(fTold, QStringList({"dark"})) << "observers hear each switch once";
    for (TCoreEditorControl* memo : {pyMemo, textMemo}) {
        EXPECT_EQ(memo->SendScintilla(SB::SCI_STYLEGETBACK, SB::STYLE_DEFAULT), DarkPaper);
        EXPECT_EQ(memo->SendScintilla(SB::SCI_STYLEGETFORE, SB::STYLE_DEFAULT), DarkInk);
        EXPECT_EQ(memo->SendScintilla(SB::SCI_STYLEGETBACK, SB::STYLE_LINENUMBER), DarkGutter);
        EXPECT_EQ(memo->SendScintilla(SB::SCI_GETCARETLINEBACK), RGBColor(0x28, 0x28, 0x28));
        // Styles without a background of their own paint the theme's background.
        EXPECT_EQ(memo->SendScintilla(SB::SCI_STYLEGETBACK, 0L), DarkPaper);
    }
    // The language's own style reached the analyzer and the lexer.
    TSyntAnalyzer* analyzer = SyntaxAnalyzerOf(*pyMemo);
    ASSERT_NE(analyzer, nullptr);
    // The analyzer's format index doubles as the Scintilla style number, so it can be passed
    // straight to the style messages.
    const int keyword = analyzer->FormatIndex("Reserved word");
    EXPECT_EQ(pyMemo->SendScintilla(SB::SCI_STYLEGETFORE, static_cast<long>(keyword)),
              RGBColor(0x56, 0x9C, 0xD6));
    // The theme sets no background for reserved words, so the paper colour must have been filled
    // in.
    EXPECT_EQ(pyMemo->SendScintilla(SB::SCI_STYLEGETBACK, static_cast<long>(keyword)), DarkPaper);

    // An editor opened later starts dark, and a lexer change keeps it so.
    TBufferPage* later = OpenFile("c.txt", "x\n");
    EXPECT_EQ(later->Memo()->SendScintilla(SB::SCI_STYLEGETBACK, SB::STYLE_DEFAULT), DarkPaper);
    // Saving under a .py name gives the active buffer, the one just opened, a Python analyzer. The
    // checks after it make sure that this did not bring back light colours.
    ASSERT_TRUE(EditorService->SaveActiveBufferAs("c.py"));
    EXPECT_NE(SyntaxAnalyzerOf(*later->Memo()), nullptr);
    EXPECT_EQ(later->Memo()->SendScintilla(SB::SCI_STYLEGETBACK, SB::STYLE_DEFAULT), DarkPaper);
    EXPECT_EQ(later->Memo()->SendScintilla(SB::SCI_STYLEGETBACK, SB::STYLE_LINENUMBER), DarkGutter);

    // Back to the default: nothing of the dark theme stays behind.
    fTold.clear();
    Themes()->SetCurrentTheme(Themes()->FindTheme("default theme"));
    EXPECT_EQ(fTold, QStringList({"default theme"}));
    // This style was given the dark paper as a fallback, so it would stay dark if only the default
    // style were reset.
    EXPECT_EQ(pyMemo->SendScintilla(SB::SCI_STYLEGETBACK, static_cast<long>(keyword)),
              RGBColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(textMemo->SendScintilla(SB::SCI_STYLEGETBACK, SB::STYLE_DEFAULT),
              RGBColor(0xFF, 0xFF, 0xFF));
    EXPECT_TRUE(fErrors.isEmpty()) << fErrors.join("\n").toStdString();
}

// The same two points are read before and after the switch, so a change in the pixels can come
// only from repainting in other colours.
TEST_F(EditorThemes, TheEditorItsGutterTheOutputAndTheStatusBarLookDarkAfterTheSwitch)
{
    TBufferPage* page = OpenFile("shown.py", "x = 1\ny = 2\nz = 3\n");
    TCoreEditorControl* memo = page->Memo();
    ASSERT_NE(tbxOutput, nullptr);
    tbxOutput->ConsoleWrite("some output\r\nmore\r\nand more\r\n");
    tbxOutput->SetToolBoxVisible(true);
    TEditorForm* window = EditorService->ActiveEditor();
    // Pending layout and paint events must run first, because the points below are worked out from
    // the widgets' current geometry.
    QApplication::processEvents();

    // The lines are a few characters long, so 40 pixels in from the right edge is bare paper,
    // while 2 pixels from the left is gutter.
    const QPoint text = ThirdLine(memo, -40);
    const QPoint gutter = ThirdLine(memo, 2);
    // The dark paper has a lightness of 30 and the dark gutter 37, so these limits prove a light
    // start.
    ASSERT_GT(PixelAt(memo, text).lightness(), 200);
    ASSERT_GT(PixelAt(memo, gutter).lightness(), 150);

    Themes()->SetCurrentTheme(MakeDark());
    QApplication::processEvents();

    EXPECT_EQ(PixelAt(memo, text), Q(DarkPaper));
    EXPECT_EQ(PixelAt(memo, gutter), Q(DarkGutter));
    TSyntMemo* output = tbxOutput->Memo();
    EXPECT_EQ(PixelAt(output, ThirdLine(output, -40)), Q(DarkPaper));
    // The tool window takes its colours from Toolwindow.Content, while the memo inside it follows
    // Editor.Default; hence the panel colour here and the paper colour above.
    EXPECT_EQ(tbxOutput->palette().color(QPalette::Base), Q(DarkPanel));
    EXPECT_EQ(tbxOutput->palette().color(QPalette::Text), Q(DarkInk));
    QStatusBar* statusBar = window->StatusBar();
    EXPECT_EQ(PixelAt(statusBar, {2, statusBar->height() / 2}), QColor(0x00, 0x7A, 0xCC));
}
