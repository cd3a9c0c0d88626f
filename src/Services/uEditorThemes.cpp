/*
 * Carries the named styles of a theme to the places that draw with them: the formats of the
 * language analyzers, the Python shells' lexer and the live memos. ThemeInit goes the other way
 * and fills a new theme from the built-in table and the analyzers' formats, so both directions
 * depend on the same names, "Editor.*" and "<profile>.<format>". ThemeApplyCurrent writes the
 * formats first and restyles the memos afterwards, because a memo takes its text colours from its
 * analyzer's formats. The registered memos are shared state, a list of weak pointers that
 * RegisterThemedMemo fills and both functions prune.
 */
#include "Services/uEditorThemes.h"

#include "Editor/CoreEditorAdapter.h"
#include "Editor/ThemeStyle.h"
#include "Editor/uCoreEditorDataModule.h"
#include "Editor/uLanguageProfiles.h"
#include "Platform/SyntEdit/SyntAnalyzer.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/SyntRuleAnalyzer.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "Services/uSvcEditor.h"

#include <Qsci/qscilexer.h>

#include <QHash>
#include <QPointer>

#include <vector>

namespace {

using SB = QsciScintillaBase;

// Scintilla draws its fold symbols with markers 25 to 31; the loop in ApplyThemeToMemo includes
// both ends.
constexpr int kFoldMarkerFirst = 25;
constexpr int kFoldMarkerLast = 31;

// One built-in style. The order of the table is the order in which ThemeInit adds the styles to a
// theme.
struct TEditorStyleRow
{
    // The key by which the styles are found again, here and in theme files; changing one cuts the
    // link to files that already hold the old name.
    const char* Name;
    TColor Background;
    // Not the text colour in each row: the collapsing band draws its fold lines with it, for
    // example.
    TColor FontColor;
    TColor Border; // clNone: no border
    // InitEditorStyle passes this on only when it differs from ftFontAttr.
    TceFormatType FormatType;
    const char* Description;
};

// The styles every theme starts with.
const TEditorStyleRow kEditorStyles[] = {
    {"Editor.Default", RGBColor(0xFF, 0xFF, 0xFF), clWindowText, clNone, ftFontAttr,
     "Set the very default style of the editor.."},
    {"Editor.Selection", clHighlight, clWindowText, clNone, ftFontAttr,
     "Set the style of selected text in the editor.."},
    {"Editor.Line.Current", RGBColor(0xFF, 0xFB, 0xF0), clWindowText, clNone, ftFontAttr,
     "Sets the style of the line at caret.."},
    {"Editor.Block.Current", RGBColor(0xFF, 0xD9, 0xD9), clWindowText, clNone, ftFontAttr,
     "Set the style of current block (eg. current method) the cursor is in (if the lexer of the "
     "current language supports)."},
    {"Editor.MatchingParenthesis", RGBColor(0xD6, 0xD6, 0xD6), clWindowText, clNone, ftFontAttr,
     "Set the style of matching parenthesis (if the lexer of the current language supports)."},
    {"Editor.SearchMark", RGBColor(0x9B, 0xFF, 0x9B), clWindowText, clNone, ftFontAttr,
     "Set the style of search marks of editor."},
    {"Editor.Gutter.Collapsing.Band", clBtnFace, RGBColor(0x80, 0x80, 0x80), clNone, ftFontAttr,
     "Sets the color of the collapsing band of the gutter.. (Set Font color for the line color)"},
    {"Editor.Line.Collapsed", RGBColor(0xFF, 0xFF, 0xFF), RGBColor(0xC0, 0xC0, 0xC0),
     RGBColor(0xC0, 0xC0, 0xC0), ftFontAttr,
     "The style for collapsed text indicator in the editor."},
    {"Editor.Gutter", clBtnFace, RGBColor(0x9C, 0x9A, 0xCE), clNone, ftFontAttr,
     "Sets the color of the gutter (line numbers area)."},
    {"Editor.Line.Breakpoint", RGBColor(0xFF, 0, 0), RGBColor(0xFF, 0xFF, 0xFF), clNone, ftFontAttr,
     "Sets the color of the breakpoint lines.."},
    {"Editor.Line.CurrentInstruction", RGBColor(0, 0, 0xFF), RGBColor(0xFF, 0xFF, 0xFF), clNone,
     ftFontAttr, "Sets the color of the current instruction lines (while debugging).."},
    {"Editor.RightEdge", RGBColor(0xC0, 0xC0, 0xC0), clNone, clNone, ftBackGround,
     "Sets the color of right edge line.."},
    {"Editor.Cursor", clDefault, clNone, clNone, ftBackGround,
     "Set background color to change the color of the editor's cursor."},
    {"Editor.SyncEditing.Block", RGBColor(0xE0, 0xFF, 0xE0), clNone, clNone, ftBackGround,
     "Set colors of SyncEditing mode"},
    {"Editor.SyncEditing.ActiveWords", clNone, clNone, RGBColor(0, 0, 0xFF), ftBackGround,
     "Set colors of SyncEditing mode"},
    {"Editor.SyncEditing.InactiveWords", clNone, clNone, clNone, ftBackGround,
     "Set colors of SyncEditing mode"},
    {"Editor.Hints", RGBColor(0xFF, 0xFF, 0xC6), clWindowText, clNone, ftColor,
     "Set the colors of the hint windows that appear on editor."},
    {"Editor.ScrollMarks.SearchResult", RGBColor(0, 0x80, 0), RGBColor(0, 0xFF, 0), clNone, ftColor,
     "Set the color scrollmark color of search results(\"font color\" overriden for specifying "
     "gradient color)."},
    {"Editor.ScrollMarks.Warning", RGBColor(0xFF, 0, 0), RGBColor(0xFF, 0x4F, 0x4F), clNone,
     ftColor,
     "Set the color scrollmark color of warnings (\"font color\" overriden for specifying gradient "
     "color)."},
    {"Editor.ScrollMarks.Error", RGBColor(0xFF, 0, 0), RGBColor(0xFF, 0x4F, 0x4F), clNone, ftColor,
     "Set the color scrollmark color of errors (\"font color\" overriden for specifying gradient "
     "color)."},
    {"Editor.Statusbar", clBtnFace, RGBColor(0, 0, 0), clNone, ftFontAttr,
     "Sets the colors of the status bar."},
};

// The list is built on first use. A QPointer turns null when its memo is destroyed, so entries of
// dead memos do not dangle; they stay in the list until the next registration or theme change
// removes them.
std::vector<QPointer<TSyntMemo>>& ThemedMemos()
{
    static std::vector<QPointer<TSyntMemo>> memos;
    return memos;
}

// Null while there are no theme settings or no theme is current yet. ApplyThemeToMemo accepts that
// and leaves the memo as it is.
TIDETheme* CurrentIDETheme()
{
    TIDEThemes* themes = IDEThemes();
    return themes ? themes->CurrentTheme() : nullptr;
}

// The language profiles whose styles a theme carries.
template <typename F> void ForEachAnalyzerProfile(F&& f)
{
    // Without the editor service or its profiles the callback is not called at all, so ThemeInit
    // then yields the editor styles alone.
    TLanguageProfiles* languages = EditorService ? EditorService->Languages() : nullptr;
    if (!languages)
        return;
    for (int i = 0; i < languages->Count(); ++i) {
        TLanguageProfile* profile = languages->Items(i);
        // A profile without an analyzer has no formats to read or write and is passed over.
        if (profile->SyntaxAnalyzer_)
            f(*profile, *profile->SyntaxAnalyzer_);
    }
}

// Colour lookups with a fallback, so that a theme lacking a style, or leaving a colour open, still
// gives each element a usable colour. It holds a reference and must not outlive the theme.
class TThemeColors
{
public:
    explicit TThemeColors(const TIDETheme& aTheme) : fTheme(aTheme) {}

    // Null when the theme has no style of that name; the accessors below turn that into the
    // fallback. FindStyle ignores case.
    const TceThemeStyle* Style(const char* name) const
    {
        return fTheme.FindStyle(QString::fromLatin1(name));
    }
    // The style's background, else the fallback.
    QColor Back(const char* name, const QColor& fallback) const
    {
        const TceThemeStyle* style = Style(name);
        return style ? Resolve(style->BgColor(), fallback) : fallback;
    }
    QColor Fore(const char* name, const QColor& fallback) const
    {
        const TceThemeStyle* style = Style(name);
        return style ? Resolve(style->Font().Color, fallback) : fallback;
    }
    // The index is the side of the border. A side whose type is blNone counts as having no colour,
    // even if one is stored for it.
    QColor Border(const char* name, int index, const QColor& fallback) const
    {
        const TceThemeStyle* style = Style(name);
        if (!style || style->BorderType(index) == blNone)
            return fallback;
        return Resolve(style->BorderColor(index), fallback);
    }

    // clNone and clDefault both mean that the style names no colour of its own. "Editor.Cursor",
    // for instance, starts with a clDefault background, so Back("Editor.Cursor", ink) returns the
    // ink and the caret follows the text colour.
    static QColor Resolve(TColor color, const QColor& fallback)
    {
        if (color == clNone || color == clDefault)
            return fallback;
        const QColor result = TColorToQColor(color);
        return result.isValid() ? result : fallback;
    }

private:
    const TIDETheme& fTheme;
};

// The Python shells' lexer is no language's: it takes Python's colours, and its highlights take
// the editor's, so that nothing it shows is drawn in a light theme's colours on a dark paper.
void ApplyThemeToShellLexer(const TIDETheme& aTheme)
{
    // The shell lexer belongs to a data module that may not exist yet; then there is nothing to
    // colour.
    if (!CoreEditorDataModule || !CoreEditorDataModule->PythonShellLexer)
        return;
    TSyntRuleAnalyzer& lexer = *CoreEditorDataModule->PythonShellLexer;
    const auto styleFor = [&aTheme](const QString& aFormat) {
        // Five of the lexer's formats take an editor style. Any other name gets the prefix
        // "Python.", so a format called "Comment" would look for "Python.Comment".
        static const QHash<QString, QString> kEditorStyles = {
            {QStringLiteral("Default"), QStringLiteral("Editor.Default")},
            {QStringLiteral("Marked block"), QStringLiteral("Editor.Selection")},
            {QStringLiteral("Current block"), QStringLiteral("Editor.Block.Current")},
            {QStringLiteral("method at caret"), QStringLiteral("Editor.Block.Current")},
            {QStringLiteral("lists, dicts, parens"), QStringLiteral("Editor.MatchingParenthesis")}};
        return aTheme.FindStyle(kEditorStyles.value(aFormat, QStringLiteral("Python.") + aFormat));
    };
    // A format for which the theme has no style keeps the colours it has.
    for (TSyntFormat& format : lexer.Formats)
        if (const TceThemeStyle* style = styleFor(format.DisplayName))
            style->AssignToFormat(format);
    // Block rules keep copies of their highlight formats.
    for (const auto& [rule, format] : {std::pair{"Method block begin", "method at caret"},
                                       {"parens begin", "lists, dicts, parens"}})
        if (TSyntBlockRule* block = lexer.BlockRuleByName(QLatin1String(rule)))
            if (const TSyntFormat* highlight = lexer.FormatByName(QLatin1String(format)))
                block->HighlightFormat = *highlight;
}

} // namespace

// Compares names with case, unlike FindStyle. On an unknown name the style is not touched.
bool InitEditorStyle(TceThemeStyle& aStyle, const QString& aName)
{
    for (const TEditorStyleRow& row : kEditorStyles) {
        if (aName != QLatin1String(row.Name))
            continue;
        aStyle.SetDisplayName(QString::fromLatin1(row.Name));
        aStyle.SetDescription(QString::fromLatin1(row.Description));
        aStyle.SetBgColor(row.Background);
        aStyle.Font().Color = row.FontColor;
        // A row with a border colour gets a solid line on all four sides; otherwise the style's
        // borders stay as they were.
        if (row.Border != clNone) {
            for (int i = 0; i < 4; ++i) {
                aStyle.SetBorderColor(i, row.Border);
                aStyle.SetBorderType(i, blSolid);
            }
        }
        if (row.FormatType != ftFontAttr)
            aStyle.SetFormatType(row.FormatType);
        // This style is marked at the bottom only, which one border colour per row cannot express.
        // ApplyThemeToMemo reads the same side, index 3, for the inactive sync-editing words, so
        // the two indexes must agree.
        if (aName == QLatin1String("Editor.SyncEditing.InactiveWords")) {
            aStyle.SetBorderColor(3, clBtnFace);
            aStyle.SetBorderType(3, blSolid);
        }
        return true;
    }
    return false;
}

// Runs from the constructor of a theme, before any file is read, so that a file only has to
// override what it names. The language styles exist only for the profiles loaded at that time.
void ThemeInit(TIDETheme& aTheme)
{
    // The result can be ignored, since the names come from the very table that is searched.
    for (const TEditorStyleRow& row : kEditorStyles)
        InitEditorStyle(*aTheme.StyleCollection().Add(), QString::fromLatin1(row.Name));
    ForEachAnalyzerProfile([&](TLanguageProfile& profile, TSyntAnalyzer& analyzer) {
        for (const TSyntFormat& format : analyzer.Formats) {
            // These two are shared by all languages: ThemeApplyCurrent feeds them from
            // "Editor.Default" and "Editor.Selection", so a style per language would have no
            // effect of its own.
            if (format.DisplayName.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0 ||
                format.DisplayName.compare(QLatin1String("Selection"), Qt::CaseInsensitive) == 0)
                continue;
            TceThemeStyle* style = aTheme.StyleCollection().Add();
            style->AssignFromFormat(format);
            // Set after the copy, so that the qualified name is the one that stands. Profile
            // "Python" and format "Comment" give "Python.Comment", which ThemeApplyCurrent takes
            // apart again.
            style->SetDisplayName(profile.DisplayName() + u'.' + format.DisplayName);
        }
    });
}

// The inverse of ThemeInit. It changes the analyzers' own formats, so a format that no style names
// keeps what an earlier theme or the analyzer gave it.
void ThemeApplyCurrent(const TIDETheme* aTheme)
{
    const TIDETheme* theme = aTheme;
    if (!theme)
        return;
    ForEachAnalyzerProfile([&](TLanguageProfile& profile, TSyntAnalyzer& analyzer) {
        // Styles are applied in the theme's order; if two lead to the same format, the later one
        // wins.
        for (int i = 0; i < theme->StyleCount(); ++i) {
            const TceThemeStyle& style = *theme->GetStyle(i);
            const QString& name = style.DisplayName();
            TSyntFormat* format = nullptr;
            if (name == QLatin1String("Editor.Default")) {
                format = analyzer.FormatByName(QStringLiteral("Default"));
            } else if (name == QLatin1String("Editor.Selection")) {
                format = analyzer.FormatByName(QStringLiteral("Selection"));
            } else {
                // The first dot separates profile and format. In "Python.Comment" it is at 6:
                // left(6) is "Python" and mid(7) is "Comment". Further dots stay in the format's
                // name, and a name without a dot (-1) or with nothing before it matches no
                // profile.
                const qsizetype dot = name.indexOf(u'.');
                if (dot > 0 && name.left(dot) == profile.DisplayName())
                    format = analyzer.FormatByName(name.mid(dot + 1));
            }
            if (format)
                style.AssignToFormat(*format);
        }
    });
    // The shell lexer is reached through no profile, so the loop above has not coloured it. It
    // must be done before the memos are restyled, since they show the formats as they are at that
    // moment.
    ApplyThemeToShellLexer(*theme);
    auto& memos = ThemedMemos();
    // Drops the memos destroyed since the last call.
    std::erase_if(memos, [](const QPointer<TSyntMemo>& memo) { return memo.isNull(); });
    // Walks a copy, so that a memo registered meanwhile cannot invalidate the iteration. The null
    // test is still needed for a memo destroyed while another is being styled.
    for (const QPointer<TSyntMemo>& memo : std::vector<QPointer<TSyntMemo>>(memos))
        if (memo)
            ApplyThemeToMemo(*memo, theme);
}

// Can be repeated at any time: each call sets all the colours afresh from the theme. It does not
// change the analyzers' formats, which ThemeApplyCurrent must have written before.
void ApplyThemeToMemo(TSyntMemo& aMemo, const TIDETheme* aTheme)
{
    if (!aTheme)
        return;
    const TThemeColors c(*aTheme);
    // Paper and ink also serve below as fallbacks for styles the theme lacks, so that a dark theme
    // with few styles does not get light patches.
    const QColor paper = c.Back("Editor.Default", Qt::white);
    const QColor ink = c.Fore("Editor.Default", Qt::black);

    // The lexer's defaults stand for every format that leaves its colours to the memo.
    if (QsciLexer* lexer = aMemo.lexer()) {
        // The default colours come first, for styles that ask the lexer for them later.
        lexer->setDefaultPaper(paper);
        lexer->setDefaultColor(ink);
        // Style -1 means all styles of the lexer. This wipes the colours of the single styles, so
        // ApplyFormats has to follow and put the analyzer's own back.
        lexer->setPaper(paper, -1);
        lexer->setColor(ink, -1);
        // A lexer that is no TSyntAnalyzer has no formats to reapply and keeps plain ink on paper.
        if (TSyntAnalyzer* analyzer = SyntaxAnalyzerOf(aMemo))
            analyzer->ApplyFormats();
    } else {
        // Without a lexer the text stays in style 0, so that is the style to colour.
        aMemo.SendScintilla(SB::SCI_STYLESETBACK, 0UL, paper);
        aMemo.SendScintilla(SB::SCI_STYLESETFORE, 0UL, ink);
    }
    // The default style paints the area where there is no text. Setting it does not alter the
    // other styles, as no message here copies it to them.
    aMemo.SendScintilla(SB::SCI_STYLESETBACK, SB::STYLE_DEFAULT, paper);
    aMemo.SendScintilla(SB::SCI_STYLESETFORE, SB::STYLE_DEFAULT, ink);

    // The 1 tells Scintilla to use the given colour instead of its own; the same holds for the
    // selection's text colour.
    aMemo.SendScintilla(SB::SCI_SETSELBACK, 1UL,
                        c.Back("Editor.Selection", QColor(0x30, 0x8C, 0xC6)));
    aMemo.SendScintilla(SB::SCI_SETSELFORE, 1UL, c.Fore("Editor.Selection", ink));

    // The caret line is switched on here for each themed memo; a theme that sets no colour for it
    // gets the paper, which makes it invisible.
    aMemo.SendScintilla(SB::SCI_SETCARETLINEVISIBLE, 1UL);
    aMemo.SendScintilla(SB::SCI_SETCARETLINEBACK, c.Back("Editor.Line.Current", paper));
    // The caret takes the style's background, not its font colour, as the style's description
    // says.
    aMemo.SendScintilla(SB::SCI_SETCARETFORE, c.Back("Editor.Cursor", ink));
    aMemo.SendScintilla(SB::SCI_SETEDGECOLOUR, c.Back("Editor.RightEdge", Qt::lightGray));

    // Every margin but the fold band paints with the line-number style.
    aMemo.SendScintilla(SB::SCI_STYLESETBACK, SB::STYLE_LINENUMBER,
                        c.Back("Editor.Gutter", QColor(0xF0, 0xF0, 0xF0)));
    aMemo.SendScintilla(SB::SCI_STYLESETFORE, SB::STYLE_LINENUMBER,
                        c.Fore("Editor.Gutter", QColor(0x9C, 0x9A, 0xCE)));
    const QColor band = c.Back("Editor.Gutter.Collapsing.Band", QColor(0xF0, 0xF0, 0xF0));
    const QColor bandLines = c.Fore("Editor.Gutter.Collapsing.Band", Qt::gray);
    // Scintilla mixes two colours in a pattern for this margin; giving the same one twice makes a
    // plain band.
    aMemo.setFoldMarginColors(band, band);
    // The box and line symbols use the names the other way round from what one expects: the back
    // colour draws the outlines and connecting lines, the fore colour fills the inside. Hence the
    // band goes to the fore colour.
    for (int marker = kFoldMarkerFirst; marker <= kFoldMarkerLast; ++marker) {
        aMemo.SendScintilla(SB::SCI_MARKERSETFORE, marker, band);
        aMemo.SendScintilla(SB::SCI_MARKERSETBACK, marker, bandLines);
    }

    aMemo.SendScintilla(SB::SCI_STYLESETBACK, SB::STYLE_BRACELIGHT,
                        c.Back("Editor.MatchingParenthesis", paper));
    aMemo.SendScintilla(SB::SCI_STYLESETFORE, SB::STYLE_BRACELIGHT,
                        c.Fore("Editor.MatchingParenthesis", ink));
    aMemo.SendScintilla(SB::SCI_STYLESETBACK, SB::STYLE_FOLDDISPLAYTEXT,
                        c.Back("Editor.Line.Collapsed", paper));
    aMemo.SendScintilla(SB::SCI_STYLESETFORE, SB::STYLE_FOLDDISPLAYTEXT,
                        c.Fore("Editor.Line.Collapsed", Qt::gray));
    aMemo.SendScintilla(SB::SCI_CALLTIPSETBACK, c.Back("Editor.Hints", QColor(0xFF, 0xFF, 0xC6)));
    aMemo.SendScintilla(SB::SCI_CALLTIPSETFORE, c.Fore("Editor.Hints", Qt::black));

    // Indicators have a single colour each. The block takes the style's background, while the
    // words take a border colour: side 0 for the active ones and side 3 for the inactive ones,
    // whose built-in style sets only that side.
    aMemo.SendScintilla(SB::SCI_INDICSETFORE, TSyntMemo::IndicatorSyncRange,
                        c.Back("Editor.SyncEditing.Block", QColor(0xE0, 0xFF, 0xE0)));
    aMemo.SendScintilla(SB::SCI_INDICSETFORE, TSyntMemo::IndicatorSyncActive,
                        c.Border("Editor.SyncEditing.ActiveWords", 0, Qt::blue));
    aMemo.SendScintilla(SB::SCI_INDICSETFORE, TSyntMemo::IndicatorSyncInactive,
                        c.Border("Editor.SyncEditing.InactiveWords", 3, Qt::gray));

    // Only a TCoreEditorControl has breakpoint and current-instruction lines; for other memos the
    // cast gives null and the step is skipped.
    if (auto* editor = qobject_cast<TCoreEditorControl*>(&aMemo))
        editor->SetLineMarkColors(c.Back("Editor.Line.Breakpoint", Qt::red),
                                  c.Fore("Editor.Line.Breakpoint", Qt::white),
                                  c.Back("Editor.Line.CurrentInstruction", Qt::blue),
                                  c.Fore("Editor.Line.CurrentInstruction", Qt::white));
    // Asks for a repaint, which Qt merges with others that are pending.
    aMemo.viewport()->update();
}

// Meant to be called once per memo: a second call would add another entry and another connection,
// and the memo would be styled twice each time.
void RegisterThemedMemo(TSyntMemo* aMemo)
{
    if (!aMemo)
        return;
    auto& memos = ThemedMemos();
    std::erase_if(memos, [](const QPointer<TSyntMemo>& memo) { return memo.isNull(); });
    // The connection made below has the memo as its context object, so it ends with the memo and
    // the raw pointer captured in the lambda is not used after that.
    memos.emplace_back(aMemo);
    // A new lexer starts from its own colours.
    QObject::connect(aMemo, &TSyntMemo::LexerChanged, aMemo,
                     [aMemo] { ApplyThemeToMemo(*aMemo, CurrentIDETheme()); });
    // Colours the memo now instead of at the next theme change. If no theme is current yet, this
    // does nothing and ThemeApplyCurrent reaches the memo through the list.
    ApplyThemeToMemo(*aMemo, CurrentIDETheme());
}
