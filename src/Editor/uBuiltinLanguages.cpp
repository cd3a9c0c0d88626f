/*
 * Fills a table of language profiles with the built-in languages and supplies the commands and the
 * editor hook that some of them carry. InitBuiltinLanguages is the entry: it finds each profile's
 * analyzer through the syntax manager and attaches the handlers, which later run on the editor of
 * the buffer they are given. The two factories are read during that call, so they have to be set
 * before it. The edits go through Scintilla messages, which count bytes and lines from 0, while
 * the editor's own XY calls count from 1.
 */
#include "Editor/uBuiltinLanguages.h"

#include "Editor/BufferPageEx.h"
#include "Editor/uLanguageProfiles.h"
#include "Platform/SyntEdit/SyntAnalyzer.h"
#include "Platform/SyntEdit/SyntCommands.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

namespace {

using SB = QsciScintillaBase;

constexpr TShortCut kCtrlSlash = 16575;
constexpr TShortCut kCtrlShiftC = 24643;
// "CTRL+U" and "CTRL+L".
constexpr TShortCut kCtrlU = ShortCut('U', scCtrl);
constexpr TShortCut kCtrlL = ShortCut('L', scCtrl);

// Keeps the editor from repainting until the end of a multi-step edit.
[[nodiscard]] auto NoRepaint(QWidget* widget)
{
    // The earlier state is put back rather than plain true, so a guard inside another does not
    // turn painting on too soon. The answer must be kept in a variable, or the guard ends at once.
    const bool was = widget->updatesEnabled();
    widget->setUpdatesEnabled(false);
    return qScopeGuard([widget, was] { widget->setUpdatesEnabled(was); });
}

// Makes the edits until the answer goes out of scope one undo step.
[[nodiscard]] auto UndoStep(TSyntMemo& memo)
{
    // Scintilla counts nested begin and end calls, so a step opened inside another joins the outer
    // one.
    memo.SendScintilla(SB::SCI_BEGINUNDOACTION);
    return qScopeGuard([&memo] { memo.SendScintilla(SB::SCI_ENDUNDOACTION); });
}

TCoreEditorControl* EditorOf(TBufferPageEx* aBuffer)
{
    return aBuffer ? aBuffer->Memo() : nullptr;
}

// Index of the first character that is not a blank; the length when there is none.
int FirstNonBlank(const QString& text)
{
    int i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    return i;
}

bool StartsWithHash(const QString& text)
{
    const int i = FirstNonBlank(text);
    return i < text.size() && text[i] == u'#';
}

// The selected lines from 1. A selection that ends at column 1 of a later line does not take
// that line (a selection made with Shift+Down covers the lines above the caret).
void SelectedLines(TCoreEditorControl& memo, int& first, int& last)
{
    if (!memo.SelAvail()) {
        first = last = memo.CaretY();
        return;
    }
    const QPoint start = memo.SelStartXY();
    const QPoint end = memo.SelEndXY();
    first = start.y();
    last = end.y();
    if (end.x() == 1 && last > first)
        --last;
}

// Replaces the selection, or the given byte range, with text and selects the new text.
void ReplaceAndSelect(TCoreEditorControl& memo, long start, long end, const QString& text)
{
    const auto step = UndoStep(memo);
    memo.SendScintilla(SB::SCI_SETSEL, start, end);
    memo.InsertText(text);
    // The length is taken in UTF-8 because Scintilla positions are byte offsets: "é" moves the end
    // by 2. The new text's own length is used since it may differ from the old.
    memo.SendScintilla(SB::SCI_SETSEL, start, start + static_cast<long>(text.toUtf8().size()));
}

void ChangeSelectionCase(TBufferPageEx* aBuffer, bool upper)
{
    TCoreEditorControl* memo = EditorOf(aBuffer);
    if (!memo || !memo->SelAvail() || memo->isReadOnly())
        return;
    const QString text = memo->SelectedText();
    // Changing case can change the length ("ß" becomes "SS"), which ReplaceAndSelect allows for by
    // measuring the new text.
    ReplaceAndSelect(*memo, memo->SendScintilla(SB::SCI_GETSELECTIONSTART),
                     memo->SendScintilla(SB::SCI_GETSELECTIONEND),
                     upper ? text.toUpper() : text.toLower());
}

// True while PythonIndentAfterColonHook runs its own line break. Without it that command would
// enter the hook again, and so on without end.
bool gInIndentHook = false;

TLanguageProfile* AddProfile(TLanguageProfiles& table, const char* name,
                             std::initializer_list<const char*> extensions, TSyntAnalyzer* analyzer)
{
    TLanguageProfile* profile = table.Add();
    profile->SetDisplayName(QString::fromLatin1(name));
    QStringList list;
    for (const char* extension : extensions)
        list << QString::fromLatin1(extension);
    profile->SetFileExtensions(list);
    profile->SyntaxAnalyzer_ = analyzer;
    return profile;
}

void AddCommand(TLanguageProfile& profile, const char* name, TShortCut key,
                TLanguageCommandExecuteEvent handler)
{
    TLanguageCommand* command = profile.LanguageCommands.Add();
    command->Name = QString::fromLatin1(name);
    command->Shortcut = {key};
    command->OnExecute = std::move(handler);
}

} // namespace

void PythonCommentUncomment(TLanguageCommand*, TBufferPageEx* aBuffer)
{
    TCoreEditorControl* memo = EditorOf(aBuffer);
    if (!memo || memo->isReadOnly())
        return;
    const int caretLine = memo->SelAvail() ? memo->SelStartXY().y() : memo->CaretY();
    // The first selected line decides for all of them. "a" and "#b" become "#a" and "##b", and the
    // next call takes one "#" from each, which restores both.
    const bool comment = !StartsWithHash(memo->LineText(caretLine));
    int first = 0;
    int last = 0;
    SelectedLines(*memo, first, last);
    const auto noRepaint = NoRepaint(memo->viewport());
    const auto step = UndoStep(*memo);
    if (comment) {
        // The "#" goes to column 1, before any indentation, and blank lines get one too. Scintilla
        // counts lines from 0, hence line - 1.
        for (int line = last; line >= first; --line)
            memo->SendScintilla(SB::SCI_INSERTTEXT,
                                memo->SendScintilla(SB::SCI_POSITIONFROMLINE, line - 1), "#");
        return;
    }
    // Both ends are kept, since the deletions below move the caret and drop the selection. Keeping
    // anchor and caret apart also preserves the selection's direction.
    QPoint anchor = memo->XYOfBytePos(memo->SendScintilla(SB::SCI_GETANCHOR));
    QPoint caret = memo->CaretXY();
    for (int line = first; line <= last; ++line) {
        const QString text = memo->LineText(line);
        const int hash = FirstNonBlank(text);
        if (hash >= text.size() || text[hash] != u'#')
            continue;
        // Through the delete command, so the editor's hooks see it.
        memo->SetCaretXY({hash + 2, line});
        // hash counts from 0 and columns from 1, so hash + 2 is just after the "#". In "  #x" hash
        // is 2, the caret goes to column 4 and the character in column 3 is deleted.
        memo->ExecCommand(SyntCommand::DeleteLastChar, nullptr);
        // An end to the right of the deleted "#" moves one column left with its text; one at or
        // before it stays.
        for (QPoint* p : {&anchor, &caret}) {
            if (p->y() == line && p->x() > hash + 1)
                p->setX(p->x() - 1);
        }
    }
    memo->SetSelectionXY(anchor, caret);
}

void PythonExpandingAutoSelect(TLanguageCommand*, TBufferPageEx* aBuffer)
{
    TCoreEditorControl* memo = EditorOf(aBuffer);
    if (!memo)
        return;
    // Each call widens the selection by a step: the word at the caret, then its line, then the
    // ranges the analyzer finds around it.
    const long caret = memo->SendScintilla(SB::SCI_GETCURRENTPOS);
    const long wordStart = memo->SendScintilla(SB::SCI_WORDSTARTPOSITION, caret, 1L);
    const long wordEnd = memo->SendScintilla(SB::SCI_WORDENDPOSITION, caret, 1L);
    if (!memo->SelAvail()) {
        // With no word at the caret both positions are equal and nothing is selected.
        if (wordEnd > wordStart)
            memo->SendScintilla(SB::SCI_SETSEL, wordStart, wordEnd);
        return;
    }
    const long selStart = memo->SendScintilla(SB::SCI_GETSELECTIONSTART);
    const long selEnd = memo->SendScintilla(SB::SCI_GETSELECTIONEND);
    // Selecting the word left the caret at its end, from where the word positions still give the
    // same word, so the second press is recognised here.
    if (selStart == wordStart && selEnd == wordEnd && memo->SelectionIsSingleLine()) {
        const long line = memo->SendScintilla(SB::SCI_LINEFROMPOSITION, caret);
        memo->SendScintilla(SB::SCI_SETSEL, memo->SendScintilla(SB::SCI_POSITIONFROMLINE, line),
                            memo->SendScintilla(SB::SCI_GETLINEENDPOSITION, line));
        return;
    }
    // Without an analyzer, or when it finds no enclosing range, the selection stays as it is.
    TSyntAnalyzer* analyzer = SyntaxAnalyzerOf(*memo);
    long rangeStart = 0;
    long rangeEnd = 0;
    if (analyzer && analyzer->EnclosingRange(*memo, selStart, selEnd, rangeStart, rangeEnd))
        memo->SendScintilla(SB::SCI_SETSEL, rangeStart, rangeEnd);
}

void TextUpperCase(TLanguageCommand*, TBufferPageEx* aBuffer)
{
    ChangeSelectionCase(aBuffer, true);
}

void TextLowerCase(TLanguageCommand*, TBufferPageEx* aBuffer)
{
    ChangeSelectionCase(aBuffer, false);
}

void HtmlCommentUncomment(TLanguageCommand*, TBufferPageEx* aBuffer)
{
    TCoreEditorControl* memo = EditorOf(aBuffer);
    if (!memo || memo->isReadOnly())
        return;
    long start = memo->SendScintilla(SB::SCI_GETSELECTIONSTART);
    long end = memo->SendScintilla(SB::SCI_GETSELECTIONEND);
    if (start == end) {
        // The caret line's text after its indentation.
        const long line = memo->SendScintilla(SB::SCI_LINEFROMPOSITION, start);
        start = memo->SendScintilla(SB::SCI_GETLINEINDENTPOSITION, line);
        end = memo->SendScintilla(SB::SCI_GETLINEENDPOSITION, line);
    }
    // Selected in both cases, so that SelectedText also covers the line chosen above when there
    // was no selection.
    memo->SendScintilla(SB::SCI_SETSEL, start, end);
    QString text = memo->SelectedText();
    const QString trimmed = text.trimmed();
    // The two markers take 4 + 3 characters. The length test keeps out texts such as "<!-->",
    // where they overlap and the inner part would have a negative length.
    if (trimmed.startsWith(QLatin1String("<!--")) && trimmed.endsWith(QLatin1String("-->")) &&
        trimmed.size() >= 7) {
        const qsizetype open = text.indexOf(QLatin1String("<!--"));
        const qsizetype close = text.lastIndexOf(QLatin1String("-->"));
        qsizetype innerStart = open + 4;
        qsizetype innerEnd = close;
        // At most one space is dropped on each side, matching those added when commenting. In
        // "<!-- a -->" the inner range 4 to 7 shrinks to 5 to 6, leaving "a". The second test
        // compares with the moved start, so a single space between the markers is not taken twice.
        if (innerStart < innerEnd && text[innerStart] == u' ')
            ++innerStart;
        if (innerEnd > innerStart && text[innerEnd - 1] == u' ')
            --innerEnd;
        text = text.left(open) + text.mid(innerStart, innerEnd - innerStart) + text.mid(close + 3);
    } else {
        text = QStringLiteral("<!-- ") + text + QStringLiteral(" -->");
    }
    // The result stays selected, so running the command again reverses it.
    ReplaceAndSelect(*memo, start, end, text);
}

void PythonIndentAfterColonHook(TCoreEditorControl* Sender, int Command, void*, bool& Handled)
{
    if (Command != SyntCommand::LineBreak || gInIndentHook || !Sender || Sender->isReadOnly())
        return;
    // Only the text before the caret: Enter inside "def f():" splits the line and no more.
    const QPoint caret = Sender->CaretXY();
    // The caret's column counts from 1, so column 5 has 4 characters before it. Blanks after the
    // colon are ignored.
    QString before = Sender->LineText(caret.y()).left(caret.x() - 1);
    while (!before.isEmpty() && before.back().isSpace())
        before.chop(1);
    if (!before.endsWith(u':'))
        return;
    // The three guards end in reverse order: the undo step closes, painting resumes, and then the
    // flag falls.
    const QScopedValueRollback inHook(gInIndentHook, true);
    const auto noRepaint = NoRepaint(Sender->viewport());
    const auto step = UndoStep(*Sender);
    Sender->ExecCommand(SyntCommand::LineBreak, nullptr);
    Sender->ExecTabCommand_no_smart();
    // The line break has been carried out above, so the caller is told that the command is done.
    Handled = true;
}

std::function<std::shared_ptr<TCustomErrorHilitingHandler>()>& PythonErrorHiliterFactory()
{
    // Empty until someone assigns to the returned reference. Being local to the function, it is
    // constructed on first use, whatever the order of static initialisation.
    static std::function<std::shared_ptr<TCustomErrorHilitingHandler>()> factory;
    return factory;
}

std::function<std::shared_ptr<TCustomCodeCompletionHandler>(bool aPython)>&
CompletionHandlerFactory()
{
    static std::function<std::shared_ptr<TCustomCodeCompletionHandler>(bool aPython)> factory;
    return factory;
}

void InitBuiltinLanguages(TLanguageProfiles& aLanguages)
{
    TSyntaxManager* manager = aLanguages.SyntaxManager_;
    // The name merely selects an analyzer by its extension; no such file is opened. Without a
    // manager the profiles are still added, with a null analyzer.
    const auto forFile = [manager](const char* name) -> TSyntAnalyzer* {
        return manager ? manager->AnalyzerForFile(QString::fromLatin1(name)) : nullptr;
    };

    TLanguageProfile* python = AddProfile(aLanguages, "Python", {"py", "pyw"}, forFile("x.py"));
    AddCommand(*python, "Comment/Uncomment", kCtrlSlash, PythonCommentUncomment);
    AddCommand(*python, "Expanding auto select", kCtrlShiftC, PythonExpandingAutoSelect);
    // The first pair of parentheses fetches the stored function, the second calls it.
    if (PythonErrorHiliterFactory())
        python->ErrorHilitingHandler = PythonErrorHiliterFactory()();
    TceEditorHook* hook = python->EditorHooks.Add();
    hook->OnBeforeCommand = PythonIndentAfterColonHook;

    TSyntAnalyzer* html = manager ? manager->FindAnalyzer(QStringLiteral("HTML")) : nullptr;
    TLanguageProfile* htmlProfile = AddProfile(aLanguages, "HTML", {"html", "htm"}, html);
    htmlProfile->SyntaxAnalyzerForCustomization_ = html;
    AddCommand(*htmlProfile, "Comment/Uncomment", kCtrlSlash, HtmlCommentUncomment);

    AddProfile(aLanguages, "CSS", {".css"}, forFile("x.css"));
    AddProfile(aLanguages, "JavaScript", {".js"}, forFile("x.js"));
    AddProfile(aLanguages, "C/C++", {".c", ".cpp", ".cxx", ".xx", ".h", ".hpp", ".hh"},
               forFile("x.cpp"));
    AddProfile(aLanguages, "D", {".d"}, forFile("x.d"));
    AddProfile(aLanguages, "XML", {".xml", ".xsl", ".xsd", ".xslt"}, forFile("x.xml"));
    AddProfile(aLanguages, "Batch script", {".bat"}, forFile("x.bat"));
    AddProfile(aLanguages, "Shell script", {".sh", ".bsh"}, forFile("x.sh"));
    AddProfile(aLanguages, "Pascal", {".pas", ".inc", ".dpr", ".dpk"}, forFile("x.pas"));
    AddProfile(aLanguages, "PHP", {".php"}, forFile("x.php"));

    // Has neither extensions nor an analyzer, so no file name leads to it by extension; it carries
    // the case commands.
    TLanguageProfile* plain = AddProfile(aLanguages, "no_language", {}, nullptr);
    AddCommand(*plain, "UPPERCASE", kCtrlU, TextUpperCase);
    AddCommand(*plain, "lowercase", kCtrlL, TextLowerCase);

    // One handler object per profile.
    if (CompletionHandlerFactory())
        for (int i = 0; i < aLanguages.Count(); ++i) {
            // This comes after the last AddProfile so that the loop reaches the whole table,
            // including profiles that were there before this call. The factory gets true for the
            // Python profile added above and false for the others.
            TLanguageProfile* profile = aLanguages.Items(i);
            profile->CodeCompletionHandler = CompletionHandlerFactory()(profile == python);
        }
}
