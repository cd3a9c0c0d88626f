/*
 * Keeps a list of snippets and replaces a trigger typed before the caret with its expanded
 * template. ExpandAtCaret looks for the one snippet whose trigger ends the text before the caret;
 * Expand has the expander produce the text, indents it and puts it into the editor. The expander
 * is one pointer shared by all collections, and while it is null ExpandAtCaret does nothing. Caret
 * offsets count UTF-16 units until they are turned into UTF-8 byte positions for Scintilla.
 */
#include "Editor/Snippets.h"

#include "Editor/CoreEditorAdapter.h"
#include "Platform/Exception.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>

namespace {

using SB = QsciScintillaBase;

ISnippetExpander* gExpander = nullptr;

// The atomic counter gives collections made on different threads different ids; past INT_MAX it
// wraps, and the loop runs on to a positive value.
int NewCollectionId()
{
    // Positive numbers, never the language-profile mark.
    static std::atomic<int> last{0};
    int id = ++last;
    while (id == 0xDEAD || id <= 0)
        id = ++last;
    return id;
}

} // namespace

// fOriginalOwner is not copied: the target keeps its own.
void TceSnippet::Assign(const TceSnippet& Source)
{
    fName = Source.fName;
    fTrigger = Source.fTrigger;
    fTemplate = Source.fTemplate;
}

TceSnippets::TceSnippets(QObject* parent) : QObject(parent), fId(NewCollectionId()) {}

TceSnippets::~TceSnippets() = default;

// The collection owns the snippet; the pointer survives later additions, which move only the
// unique_ptr, and ends with Delete.
TceSnippet* TceSnippets::Add()
{
    fItems.push_back(std::make_unique<TceSnippet>());
    fItems.back()->fOriginalOwner = fId;
    return fItems.back().get();
}

TceSnippet* TceSnippets::AddEx(const QString& aName, const QString& aTrigger,
                               const QString& aTemplate)
{
    TceSnippet* snippet = Add();
    snippet->SetName(aName);
    snippet->SetTrigger(aTrigger);
    snippet->SetTemplate(aTemplate);
    return snippet;
}

TceSnippet* TceSnippets::GetSnippet(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return fItems[size_t(Index)].get();
}

void TceSnippets::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    fItems.erase(fItems.begin() + Index);
}

void TceSnippets::SetExpander(ISnippetExpander* aExpander)
{
    gExpander = aExpander;
}

ISnippetExpander* TceSnippets::Expander()
{
    return gExpander;
}

// Answers whether the key was taken, which stays true when several triggers fit or the expander
// declines.
bool TceSnippets::ExpandAtCaret(TCoreEditorControl& aEditor)
{
    if (!gExpander || fItems.empty() || aEditor.SelAvail() || aEditor.isReadOnly())
        return false;
    const QPoint caret = aEditor.CaretXY();
    // The caret column counts from 1: at column 5 the four characters before it are compared.
    const QString prefix = aEditor.LineText(caret.y()).left(caret.x() - 1);
    const TceSnippet* match = nullptr;
    int matches = 0;
    for (const auto& snippet : fItems) {
        // An empty trigger would match before every caret and take every Tab.
        const QString& trigger = snippet->Trigger();
        if (!trigger.isEmpty() && prefix.endsWith(trigger, Qt::CaseSensitive)) {
            match = snippet.get();
            ++matches;
        }
    }
    if (matches == 0)
        return false;
    // Several triggers fit (if and elif): the key is taken and nothing is chosen.
    if (matches == 1) {
        // The expander may run scripts that change the list: work on a copy.
        TceSnippet copy;
        copy.Assign(*match);
        Expand(aEditor, copy);
    }
    return true;
}

void TceSnippets::Expand(TCoreEditorControl& aEditor, const TceSnippet& aSnippet)
{
    QWidget* viewport = aEditor.viewport();
    const bool updates = viewport->updatesEnabled();
    viewport->setUpdatesEnabled(false);
    const auto restore = qScopeGuard([viewport, updates] { viewport->setUpdatesEnabled(updates); });

    TSnippetExpansion expansion;
    if (!gExpander->ExpandSnippet(aSnippet.Template(), expansion))
        return;
    int caret = int(expansion.Text.size());
    // Range number 0 sets the caret, the last such range winning; ranges without a 0 put it at the
    // start, no ranges at the end.
    if (!expansion.Ranges.isEmpty()) {
        caret = 0;
        for (const auto& [number, offset] : expansion.Ranges)
            if (number == 0)
                caret = offset;
    }
    caret = std::clamp(caret, 0, int(expansion.Text.size()));

    const QByteArray trigger = aSnippet.Trigger().toUtf8();
    const long end = aEditor.SendScintilla(SB::SCI_GETCURRENTPOS);
    const long start = end - long(trigger.size());
    // The text may have changed under a script: only the trigger itself is replaced.
    if (start < 0 || aEditor.SendScintilla(SB::SCI_GETSELECTIONSTART) != end)
        return;
    const int column = aEditor.XYOfBytePos(start).x() - 1;
    const QString text = IndentSnippetText(expansion.Text, column, caret);
    const QByteArray bytes = text.toUtf8();

    aEditor.SendScintilla(SB::SCI_BEGINUNDOACTION);
    const auto endUndo = qScopeGuard([&aEditor] { aEditor.SendScintilla(SB::SCI_ENDUNDOACTION); });
    aEditor.SendScintilla(SB::SCI_SETTARGETRANGE, start, end);
    aEditor.SendScintilla(SB::SCI_REPLACETARGET, static_cast<uintptr_t>(bytes.size()),
                          bytes.constData());
    // Positions are bytes: a caret after a single é is offset 1 in the text but 2 in UTF-8.
    const long caretPos = start + long(text.left(caret).toUtf8().size());
    aEditor.SendScintilla(SB::SCI_GOTOPOS, caretPos);
}

// Puts aColumn spaces after each line break, so that later lines align with the first, and moves
// aCaret along. For "a\nb" with column 2 and caret 3 the result is "a\n  b" and caret 5.
QString IndentSnippetText(const QString& aText, int aColumn, int& aCaret)
{
    if (aColumn <= 0)
        return aText;
    const QString indent(aColumn, u' ');
    QString result;
    result.reserve(aText.size());
    int caret = aCaret;
    for (qsizetype i = 0; i < aText.size(); ++i) {
        const QChar c = aText[i];
        result += c;
        const bool lineBreak =
            c == u'\n' || (c == u'\r' && (i + 1 >= aText.size() || aText[i + 1] != u'\n'));
        if (!lineBreak)
            continue;
        result += indent;
        // Compares the caret as passed in, not the shifted one, since i counts in the text before
        // indenting.
        if (aCaret > i)
            caret += aColumn;
    }
    aCaret = caret;
    return result;
}
