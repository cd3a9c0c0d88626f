/*
 * Turns a set of token rules and block rules into the styles, fold levels and ranges of a
 * Scintilla editor. The analyzer holds the rules and the tables Prepare builds from them; a client
 * is the lexer of one editor and holds a lexing state and a stack of open ranges for the start of
 * each line. An edit shifts these arrays and widens the dirty ranges, painting then lexes forward
 * from the first dirty line, and timers finish the styling before the block pass follows. The
 * block pass needs lexed lines, and code that reads the arrays calls Sync first so that they match
 * the text. The list of ranges is built apart from this, when it is asked for.
 */
#include "Platform/SyntEdit/SyntRuleAnalyzer.h"

#include "Platform/Exception.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/SyntPositions.h"
#include "Platform/uGuardedSlot.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>
#include <string>

namespace {

using SB = QsciScintillaBase;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TSyntRuleAnalyzer

int TSyntRuleAnalyzer::TokenRuleIndex(const QString& name) const
{
    for (size_t i = 0; i < TokenRules.size(); ++i) {
        if (TokenRules[i].DisplayName == name)
            return static_cast<int>(i);
    }
    return -1;
}

TSyntTokenRule* TSyntRuleAnalyzer::TokenRuleByName(const QString& name)
{
    const int index = TokenRuleIndex(name);
    return index < 0 ? nullptr : &TokenRules[static_cast<size_t>(index)];
}

// Compiles the expressions and builds the lookup tables TokenizeLine depends on. The tables hold
// indexes into TokenRules and plain pointers into BlockRules, so a change to either list, or to
// which rules are enabled, takes effect only after another call.
void TSyntRuleAnalyzer::Prepare()
{
    // Scintilla styles 32..39 are its own; formats must stay below them.
    VELMOR_ASSERT(Formats.size() < 32);
    fDefaultStyle = std::max(0, FormatIndex(DefaultStyleName));
    for (auto& candidates : fCandidates)
        candidates.clear();
    fContinuationRule.assign(1, -1);
    for (size_t i = 0; i < TokenRules.size(); ++i) {
        TSyntTokenRule& rule = TokenRules[i];
        if (!rule.Scanner && !rule.Expression.isEmpty()) {
            rule.Regex = QRegularExpression(rule.Expression,
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
            VELMOR_ASSERT(rule.Regex.isValid());
        }
        // Maps a state carried over a line end to the rule that goes on with it. Slot 0 stays -1
        // because state 0 means that nothing is carried over; if two rules share a state, the
        // later one wins. TokenizeLine calls that rule's Scanner directly, so a rule with a
        // continuation state must have one.
        if (rule.ContinuationState > 0) {
            const auto state = static_cast<size_t>(rule.ContinuationState);
            if (fContinuationRule.size() <= state)
                fContinuationRule.resize(state + 1, -1);
            fContinuationRule[state] = static_cast<int>(i);
        }
        if (!rule.Enabled || (!rule.Scanner && rule.Expression.isEmpty()))
            continue;
        // Files the rule under the bytes it can start with, or under all 256 if it names none.
        // Rules are filed in the order of TokenRules, so an earlier rule has precedence over a
        // later one at the same character.
        for (int b = 0; b < 256; ++b) {
            if (rule.FirstBytes.none() || rule.FirstBytes.test(static_cast<size_t>(b)))
                fCandidates[static_cast<size_t>(b)].push_back(static_cast<std::uint16_t>(i));
        }
    }
    fTagRules.clear();
    for (const auto& rule : BlockRules) {
        if (rule->Enabled && rule->Kind == bkTagStyle)
            fTagRules.push_back(rule.get());
    }
    fPrepared = true;
}

// Tries one rule at byte pos and answers the matched length in bytes, or a negative number for no
// match. A scanner may also set state to a value for the next line; an expression leaves it alone,
// so its tokens end with the line. lineText is the caller's cache of the decoded line: it is
// filled by the first expression tried and must be null again for another line.
int TSyntRuleAnalyzer::MatchRule(const TSyntTokenRule& rule, const TSyntLine& line, int pos,
                                 int& state, QString& lineText) const
{
    if (rule.Scanner)
        return rule.Scanner(line, pos, state);
    if (pos >= line.EolStart)
        return -1;
    // Expressions see the line without its end, so "$" is the end of the line's text.
    if (lineText.isNull())
        lineText = Utf8ToString(line.Text, line.EolStart);
    // The regular expression counts UTF-16 units, so the byte position is converted on the way in
    // and the captured length on the way out: a match of one "é" is 1 unit and comes back as 2
    // bytes. The whole line is passed with an offset, not a substring, so lookbehind can see the
    // text before pos.
    const auto offset = Utf16LengthOfUtf8(line.Text, pos);
    const QRegularExpressionMatch match =
        rule.Regex.match(lineText, offset, QRegularExpression::NormalMatch,
                         QRegularExpression::AnchorAtOffsetMatchOption);
    if (!match.hasMatch())
        return -1;
    return static_cast<int>(
        Utf8OffsetOfUtf16(line.Text + pos, line.EolStart - pos, match.capturedLength(0)));
}

// Lets the first matching tag rule restyle or retype a fresh token; later tag rules are not tried.
// A negative Style or SetTokenType leaves that part of the token as it was. The block rules see
// the type set here, not the one of the token rule.
void TSyntRuleAnalyzer::ApplyTagRules(TSyntToken& token, const char* text) const
{
    for (const TSyntBlockRule* rule : fTagRules) {
        if (!rule->Matches(token.Type, token.Rule,
                           std::string_view(text + token.Start, static_cast<size_t>(token.Length))))
            continue;
        if (rule->Style >= 0)
            token.Style = static_cast<std::uint8_t>(rule->Style);
        if (rule->SetTokenType >= 0)
            token.Type = static_cast<std::uint8_t>(rule->SetTokenType);
        return;
    }
}

// Splits one line into tokens, starting in the state the line before ended in, and returns the
// state for the next line, 0 when nothing carries over. The tokens come in ascending order without
// overlap; text that no rule matched leaves a gap. It changes nothing in the analyzer, so the
// result depends only on the line, the state and the prepared rules.
int TSyntRuleAnalyzer::TokenizeLine(const TSyntLine& line, int state,
                                    std::vector<TSyntToken>& tokens) const
{
    VELMOR_ASSERT(fPrepared);
    tokens.clear();
    QString lineText;
    auto add = [&](int start, int length, size_t ruleIndex) {
        const TSyntTokenRule& rule = TokenRules[ruleIndex];
        TSyntToken token{start, length, static_cast<std::uint16_t>(ruleIndex),
                         static_cast<std::uint8_t>(rule.TokenType),
                         rule.Style < 0 ? TSyntToken::NoStyle
                                        : static_cast<std::uint8_t>(rule.Style)};
        ApplyTagRules(token, line.Text);
        tokens.push_back(token);
    };

    int pos = 0;
    if (state > 0) {
        const int ruleIndex = static_cast<size_t>(state) < fContinuationRule.size()
                                  ? fContinuationRule[static_cast<size_t>(state)]
                                  : -1;
        if (ruleIndex >= 0) {
            // The scanner starts from the carried state and clears it when the token ends on this
            // line. If it stays set, the rest of the line is not looked at and the state passes
            // on, even when the piece on this line is empty.
            int next = state;
            const int length =
                std::max(0, TokenRules[static_cast<size_t>(ruleIndex)].Scanner(line, 0, next));
            if (length > 0)
                add(0, std::min(length, line.Length), static_cast<size_t>(ruleIndex));
            if (next != 0)
                return next;
            pos = length;
        }
    }

    // End of the line's leading blanks. A rule marked AfterIndentOnly may match at this one
    // position: in "  @x" that is 2, so an "@" further along the line is left to other rules.
    int indentEnd = 0;
    while (indentEnd < line.EolStart && IsBlank(line.Text[indentEnd]))
        ++indentEnd;
    while (pos < line.Length) {
        const auto& candidates = fCandidates[static_cast<unsigned char>(line.Text[pos])];
        int length = -1;
        int next = 0;
        size_t matched = 0;
        for (std::uint16_t index : candidates) {
            const TSyntTokenRule& rule = TokenRules[index];
            if (rule.AfterIndentOnly && pos != indentEnd)
                continue;
            next = 0;
            length = MatchRule(rule, line, pos, next, lineText);
            // The first rule that matches wins, even with an empty match: length 0 ends the search
            // too, and the position is then skipped without trying the remaining candidates. That
            // skip also guarantees that pos moves forward.
            if (length >= 0) {
                matched = index;
                break;
            }
        }
        // Nothing matched, or an empty match: the character keeps the default format.
        if (length <= 0) {
            ++pos;
            continue;
        }
        length = std::min(length, line.Length - pos);
        add(pos, length, matched);
        pos += length;
        // A token that goes on over the line end takes the rest of this line, so there is nothing
        // left to match after it.
        if (next != 0)
            return next;
    }
    return 0;
}

// Makes a lexer for one editor. The parent owns it, while the analyzer only watches it through a
// QPointer; entries of destroyed lexers are dropped here. The lexer refers back to the analyzer,
// which therefore has to outlive it.
QsciLexer* TSyntRuleAnalyzer::CreateLexer(QObject* parent)
{
    if (!fPrepared)
        Prepare();
    auto* client = new TSyntAnalyzerClient(*this, parent);
    std::erase_if(fClients, [](const QPointer<TSyntAnalyzerClient>& c) { return c.isNull(); });
    fClients.emplace_back(client);
    return client;
}

std::vector<TSyntAnalyzerClient*> TSyntRuleAnalyzer::Clients() const
{
    std::vector<TSyntAnalyzerClient*> clients;
    for (const auto& client : fClients) {
        if (client)
            clients.push_back(client);
    }
    return clients;
}

// Copies the current Formats into the live lexers. QScintilla keeps the colours and fonts set on a
// lexer apart from its defaults, so a changed format has to be set explicitly to show.
void TSyntRuleAnalyzer::ApplyFormats()
{
    for (TSyntAnalyzerClient* client : Clients()) {
        for (size_t i = 0; i < Formats.size(); ++i) {
            const int style = static_cast<int>(i);
            client->setColor(client->defaultColor(style), style);
            client->setPaper(client->defaultPaper(style), style);
            client->setFont(client->defaultFont(style), style);
        }
    }
}

namespace {

// The memo's lexer if it belongs to this analyzer, otherwise null. The public queries go through
// it, so a memo that uses another analyzer gets a plain "no" instead of results from foreign
// rules.
TSyntAnalyzerClient* ClientOf(TSyntMemo& memo, TSyntRuleAnalyzer* analyzer)
{
    auto* client = dynamic_cast<TSyntAnalyzerClient*>(memo.lexer());
    return client && &client->RuleAnalyzer() == analyzer ? client : nullptr;
}

QString TextOfBytes(TSyntMemo& memo, long start, long end)
{
    if (end <= start)
        return {};
    // The pointer leads into Scintilla's own buffer and holds only until the text is next changed,
    // so the bytes are decoded into a string at once.
    const auto* text = reinterpret_cast<const char*>(memo.SendScintilla(
        SB::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
    return Utf8ToString(text, end - start);
}

bool RangeBounds(const TSyntRange* range, long& rangeStart, long& rangeEnd)
{
    if (!range)
        return false;
    rangeStart = range->StartPos;
    rangeEnd = range->EndPos;
    return true;
}

} // namespace

// Appends the names in text order, repeated ones included. False means that the memo is not using
// this analyzer; a text without names still gives true.
bool TSyntRuleAnalyzer::IdentifierTokens(TSyntMemo& memo, QStringList& list)
{
    TSyntAnalyzerClient* client = ClientOf(memo, this);
    if (!client)
        return false;
    for (const TSyntTokenInfo& token : client->TokenList()) {
        if (token.Type != 2)
            continue;
        // Decorator lines carry the identifier type too; only names count.
        const QString text = TextOfBytes(memo, token.StartPos, token.EndPos);
        if (!text.isEmpty() && (text[0].isLetter() || text[0] == u'_'))
            list << text;
    }
    return true;
}

// Returns a function that lists the names in a copy of the text without touching the editor or a
// client's states. It captures the analyzer itself, which has to live until the function is done.
// An empty function is returned when the memo uses another analyzer or its client has a PlainLine
// test.
TSyntIdentifierLister TSyntRuleAnalyzer::IdentifierLister(TSyntMemo& memo)
{
    TSyntAnalyzerClient* client = ClientOf(memo, this);
    // A text that is mostly not code is read by the plain rule.
    if (!client || client->PlainLine)
        return {};
    // The rules do not change once prepared, so the worker may tokenize the copy with them.
    return [this](const QByteArray& text, QStringList& list) {
        std::vector<TSyntToken> tokens;
        const char* data = text.constData();
        const auto size = static_cast<long>(text.size());
        int state = 0;
        for (long lineStart = 0; lineStart < size;) {
            long eol = lineStart;
            while (eol < size && data[eol] != '\n' && data[eol] != '\r')
                ++eol;
            long next = eol;
            // A CR LF pair counts as one line end, a lone CR or LF too: in "a\r\nb" the first line
            // has eol 1 and next 3. The line passed on includes its end, since a scanner may look
            // at it.
            if (next < size)
                next += (data[next] == '\r' && next + 1 < size && data[next + 1] == '\n') ? 2 : 1;
            const TSyntLine line{data + lineStart, static_cast<int>(next - lineStart),
                                 static_cast<int>(eol - lineStart)};
            // The state goes from line to line in a local variable, doing the work that fStates
            // does for an editor, so multi-line tokens are recognised in the copy as well.
            state = TokenizeLine(line, state, tokens);
            for (const TSyntToken& token : tokens) {
                if (token.Type != 2)
                    continue;
                // Decorator lines carry the identifier type too; only names count.
                const QString word = Utf8ToString(line.Text + token.Start, token.Length);
                if (!word.isEmpty() && (word[0].isLetter() || word[0] == u'_'))
                    list << word;
            }
            lineStart = next;
        }
    };
}

bool TSyntRuleAnalyzer::EnclosingRange(TSyntMemo& memo, long start, long end, long& rangeStart,
                                       long& rangeEnd)
{
    TSyntAnalyzerClient* client = ClientOf(memo, this);
    if (!client)
        return false;
    const TSyntRange* best = nullptr;
    for (const TSyntRange& range : client->Ranges()) {
        if (!range.IsClosed() || range.StartPos > start || range.EndPos < end)
            continue;
        if (range.EndPos - range.StartPos <= end - start)
            continue;
        if (!best || range.EndPos - range.StartPos < best->EndPos - best->StartPos)
            best = &range;
    }
    return RangeBounds(best, rangeStart, rangeEnd);
}

// Finds the innermost closed range of one rule around pos, its end not included. Ranges are listed
// in the order they open, so among those containing pos the one that starts last is the innermost,
// and ">=" lets the later entry win when two start together.
bool TSyntRuleAnalyzer::RuleRangeAt(TSyntMemo& memo, const TSyntBlockRule& rule, long pos,
                                    long& rangeStart, long& rangeEnd)
{
    TSyntAnalyzerClient* client = ClientOf(memo, this);
    if (!client)
        return false;
    const TSyntRange* best = nullptr;
    for (const TSyntRange& range : client->Ranges()) {
        if (range.Rule != &rule || !range.IsClosed() || range.StartPos > pos || range.EndPos <= pos)
            continue;
        if (!best || range.StartPos >= best->StartPos)
            best = &range;
    }
    return RangeBounds(best, rangeStart, rangeEnd);
}

// ---------------------------------------------------------------------------------------------
// TSyntAnalyzerClient

namespace {

// How long one idle step may keep the event loop from the next keystroke.
constexpr qint64 kIdleStepNs = 4'000'000;
// Lines styled or passed between looks at the clock.
constexpr int kChunkLines = 2048;

// Nanoseconds since the first call. The clock is shared, so a deadline computed in IdleStep can be
// compared with readings taken inside the block pass.
qint64 NowNs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.nsecsElapsed();
}

} // namespace

TSyntAnalyzerClient::TSyntAnalyzerClient(TSyntRuleAnalyzer& analyzer, QObject* parent)
    : QsciLexerCustom(parent), fAnalyzer(analyzer), fLanguage(analyzer.LexerName.toUtf8())
{
    fBlockTimer.setSingleShot(true);
    // Typing restyles at once; the ranges and fold levels follow once typing pauses.
    fBlockTimer.setInterval(50);
    // When the pause is over, the block timer only starts the idle timer; the work itself is done
    // in short steps by IdleStep. Each further edit restarts the pause.
    connect(&fBlockTimer, &QTimer::timeout, this,
            GuardedSlot("updating folding", [this] { ScheduleIdleWork(); }));
    fIdleTimer.setSingleShot(true);
    fIdleTimer.setInterval(0);
    connect(&fIdleTimer, &QTimer::timeout, this,
            GuardedSlot("styling in idle steps", [this] { IdleStep(); }));

    // Node 0 is the empty stack; it is never freed.
    fNodes.emplace_back();
    fNodes[0].Refs = 1;
    for (size_t i = 0; i < fAnalyzer.BlockRules.size(); ++i) {
        const TSyntBlockRule* rule = fAnalyzer.BlockRules[i].get();
        if (!rule->Enabled || (rule->Kind != bkRangeBegin && rule->Kind != bkRangeEnd))
            continue;
        // A begin rule is filed under the name of its end rule and an end rule under its own name,
        // so the two get the same small number. Closing a range then compares numbers, not
        // strings. The number is stored in a byte, which limits the distinct end names to 256.
        const QString& endName =
            rule->Kind == bkRangeBegin ? rule->BlockEndName : rule->DisplayName;
        auto end = std::find(fEndNames.begin(), fEndNames.end(), endName);
        if (end == fEndNames.end())
            end = fEndNames.insert(fEndNames.end(), endName);
        fBlockRules.push_back({rule, static_cast<std::uint16_t>(i),
                               static_cast<std::uint8_t>(end - fEndNames.begin())});
        // A rule without token types applies to every type. Otherwise only the listed types are
        // marked, and ProcessBlockLine can pass over other tokens without testing a single rule.
        if (rule->TokenTypes.empty())
            fRelevantTypes.set();
        for (int type : rule->TokenTypes)
            fRelevantTypes.set(static_cast<size_t>(type & 0xFF));
    }
}

TSyntAnalyzerClient::~TSyntAnalyzerClient() = default;

const char* TSyntAnalyzerClient::language() const
{
    return fLanguage.constData();
}

QString TSyntAnalyzerClient::description(int style) const
{
    if (style < 0 || static_cast<size_t>(style) >= fAnalyzer.Formats.size())
        return {};
    return fAnalyzer.Formats[static_cast<size_t>(style)].DisplayName;
}

// Styles beyond Formats, Scintilla's own 32..39 among them, fall back to the base lexer; the paper
// and font functions do the same. The colour is read from Formats at each call, which is what lets
// ApplyFormats pick up a changed one.
QColor TSyntAnalyzerClient::defaultColor(int style) const
{
    if (style < 0 || static_cast<size_t>(style) >= fAnalyzer.Formats.size())
        return QsciLexerCustom::defaultColor(style);
    return FormatColor(fAnalyzer.Formats[static_cast<size_t>(style)].FontColor,
                       QsciLexer::defaultColor());
}

QColor TSyntAnalyzerClient::defaultPaper(int style) const
{
    if (style < 0 || static_cast<size_t>(style) >= fAnalyzer.Formats.size())
        return QsciLexerCustom::defaultPaper(style);
    return FormatColor(fAnalyzer.Formats[static_cast<size_t>(style)].BgColor,
                       QsciLexer::defaultPaper());
}

QFont TSyntAnalyzerClient::defaultFont(int style) const
{
    if (style < 0 || static_cast<size_t>(style) >= fAnalyzer.Formats.size())
        return QsciLexerCustom::defaultFont(style);
    return fAnalyzer.Formats[static_cast<size_t>(style)].Font();
}

// Moves the lexer to another editor, or to none. The new editor's changes are connected before
// Reset takes its text as the starting point, so an edit that follows is applied to arrays that
// already match.
void TSyntAnalyzerClient::setEditor(QsciScintilla* newEditor)
{
    // Without this, edits in the old editor would go on shifting arrays that now describe the new
    // one.
    if (fConnectedEditor)
        disconnect(fConnectedEditor, nullptr, this, nullptr);
    QsciLexerCustom::setEditor(newEditor);
    fConnectedEditor = newEditor;
    if (newEditor) {
        if (auto* memo = qobject_cast<TSyntMemo*>(newEditor)) {
            // Changes made before this lexer came are in the text it starts from.
            memo->FlushTextModifications();
            connect(memo, &TSyntMemo::TextModified, this, &TSyntAnalyzerClient::OnModified);
        } else
            connect(newEditor, &QsciScintillaBase::SCN_MODIFIED, this,
                    [this](int position, int modificationType, const char*, int length,
                           int linesAdded, int, int, int, int,
                           int) { OnModified(position, modificationType, length, linesAdded); });
        Reset();
        // Not typing: the ranges and fold levels need not wait for a pause.
        ScheduleIdleWork();
    }
}

long TSyntAnalyzerClient::LineStart(int line) const
{
    return editor()->SendScintilla(SB::SCI_POSITIONFROMLINE, line);
}

// Counts the lines the arrays describe, not those of the editor. The two agree after Sync; before
// it, only this number is a valid bound for fStates.
long TSyntAnalyzerClient::LineCount() const
{
    return static_cast<long>(fStates.size());
}

void TSyntAnalyzerClient::Reset()
{
    QsciScintilla* ed = editor();
    const long lines = ed ? ed->SendScintilla(SB::SCI_GETLINECOUNT) : 0;
    fStates.assign(static_cast<size_t>(lines), 0);
    if (lines > 0)
        fStates[0] = KnownState;
    fDirtyFrom = 0;
    fDirtyTo = static_cast<int>(lines) - 1;
    fStyledTo = 0;
    fKnownLength = ed ? ed->SendScintilla(SB::SCI_GETLENGTH) : 0;
    fKnownLines = lines;
    // The old stacks must be released before the entries are overwritten, or their nodes would
    // never return to the free list. An entry holds a node index and HeaderFlag in one word, so
    // the flag is masked off first.
    for (size_t line = 0; line < fBlockStates.size(); ++line)
        Unref(fBlockStates[line] & ~HeaderFlag);
    // There is one entry more than there are lines: entry i is the stack at the start of line i,
    // and the last one is the stack after the final line.
    fBlockStates.assign(static_cast<size_t>(lines) + 1, 0);
    fNodes[0].Refs += static_cast<std::uint32_t>(lines + 1);
    fBlockFrom = 0;
    fBlockDirtyTo = static_cast<int>(lines) - 1;
    fFoldFrom = 0;
    fFoldTo = static_cast<int>(lines) - 1;
    // Until the pass reaches the end, every line is taken to have tokens.
    fLastTokenLine = static_cast<int>(lines) - 1;
    fRangesValid = false;
    fRanges.clear();
}

// Brings the arrays in line with the text and has to run before they are indexed. Held-back
// changes of the memo are delivered first; otherwise the comparison below would see a difference
// that a normal notification is about to explain, and would throw all states away.
void TSyntAnalyzerClient::Sync()
{
    QsciScintilla* ed = editor();
    if (!ed)
        return;
    if (auto* memo = qobject_cast<TSyntMemo*>(ed))
        memo->FlushTextModifications();
    // Loading sets the text with notifications off; a text we did not hear change is redone.
    if (ed->SendScintilla(SB::SCI_GETLENGTH) != fKnownLength ||
        ed->SendScintilla(SB::SCI_GETLINECOUNT) != fKnownLines) {
        Reset();
        // No edit follows to start the block pass: the ranges and fold levels of a loaded
        // text would wait for the first keystroke. They come with the next idle step, so that
        // a file opened at start-up shows its folds with its first frame.
        ScheduleIdleWork();
    }
}

// Carries one insertion or deletion into the per-line arrays and marks what has to be done again.
// Nothing is lexed here, so an edit costs little more than moving the array entries.
void TSyntAnalyzerClient::OnModified(int position, int modificationType, int length, int linesAdded)
{
    if (!(modificationType & (SB::SC_MOD_INSERTTEXT | SB::SC_MOD_DELETETEXT)))
        return;
    QsciScintilla* ed = editor();
    const bool insert = modificationType & SB::SC_MOD_INSERTTEXT;
    fKnownLength += insert ? length : -length;
    fKnownLines += linesAdded;
    const int line = static_cast<int>(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, position));
    const auto at = static_cast<size_t>(std::min<long>(line + 1, LineCount()));
    if (linesAdded > 0) {
        fStates.insert(at, static_cast<size_t>(linesAdded), 0);
        // A new line needs some valid stack until the block pass reaches it, so it shares that of
        // the entry it is put before, with one reference counted for each copy. The index is in
        // range even at the last line because of the extra entry.
        const std::uint32_t neighbour = fBlockStates[at] & ~HeaderFlag;
        fBlockStates.insert(at, static_cast<size_t>(linesAdded), neighbour);
        fNodes[neighbour].Refs += static_cast<std::uint32_t>(linesAdded);
    } else if (linesAdded < 0) {
        const auto count = std::min(fStates.size() - at, static_cast<size_t>(-linesAdded));
        fStates.erase(at, count);
        for (size_t i = 0; i < count; ++i)
            Unref(fBlockStates[at + i] & ~HeaderFlag);
        fBlockStates.erase(at, count);
    }
    const int last = line + std::max(0, linesAdded);
    // Changed lines after this one moved with it.
    if (fDirtyTo > line)
        fDirtyTo = std::max(line, fDirtyTo + linesAdded);
    fDirtyFrom = std::min(fDirtyFrom, line);
    fDirtyTo = std::max(fDirtyTo, last);
    // fStyledTo is the first line not styled yet. Lines already styled below the change move with
    // their styles, so the bound moves too; the changed lines themselves are covered by the dirty
    // range.
    if (line < fStyledTo)
        fStyledTo = std::max(line + 1, fStyledTo + linesAdded);
    // A range end looks at the next line's indentation: the line before a change is passed
    // again too.
    if (fBlockDirtyTo > line)
        fBlockDirtyTo = std::max(line, fBlockDirtyTo + linesAdded);
    // INT_MAX stands for "no pass pending" and must not be shifted: adding lines to it would
    // overflow.
    if (fBlockFrom != INT_MAX && fBlockFrom > line)
        fBlockFrom = std::max(line, fBlockFrom + linesAdded);
    fBlockFrom = std::min(fBlockFrom, std::max(0, line - 1));
    fBlockDirtyTo = std::max(fBlockDirtyTo, last);
    if (fFoldTo > line)
        fFoldTo = std::max(line, fFoldTo + linesAdded);
    if (fLastTokenLine > line)
        fLastTokenLine = std::max(line, fLastTokenLine + linesAdded);
    // Where the last token is decides how the lines after it fold: a change there is passed to
    // the end.
    if (last >= fLastTokenLine)
        fBlockDirtyTo = std::max(fBlockDirtyTo, static_cast<int>(fKnownLines) - 1);
    fRangesValid = false;
    // A pending idle step is cancelled too, so during steady typing the block pass waits for a
    // pause of the full interval.
    fIdleTimer.stop();
    fBlockTimer.start();
}

// Describes one line inside a buffer whose first byte is text position baseStart. Length includes
// the line end and EolStart does not. If the position reported for the next line lies before this
// one's start, the line is taken to stop where its text ends.
TSyntLine TSyntAnalyzerClient::LineAt(int line, const char* base, long baseStart) const
{
    QsciScintilla* ed = editor();
    const long start = ed->SendScintilla(SB::SCI_POSITIONFROMLINE, line);
    const long end = ed->SendScintilla(SB::SCI_POSITIONFROMLINE, line + 1);
    const long lineEnd = ed->SendScintilla(SB::SCI_GETLINEENDPOSITION, line);
    const long stop = end < start ? lineEnd : end;
    return TSyntLine{base + (start - baseStart), static_cast<int>(stop - start),
                     static_cast<int>(lineEnd - start)};
}

// Lexes lines first..last in order, sends their styles in one call and updates the states of the
// lines that follow. Callers must not start after fDirtyFrom, since the states beyond it are not
// reliable yet. The dirty range shrinks as lines are passed and is empty once the states agree
// again.
void TSyntAnalyzerClient::StyleLines(int first, int last)
{
    QsciScintilla* ed = editor();
    const int count = static_cast<int>(LineCount());
    last = std::min(last, count - 1);
    // An empty last line is never asked for: it goes with the line before it.
    if (last == count - 2 && LineStart(count - 1) >= ed->SendScintilla(SB::SCI_GETLENGTH))
        last = count - 1;
    if (first > last)
        return;
    const long from = LineStart(first);
    const long to = last + 1 >= count ? ed->SendScintilla(SB::SCI_GETLENGTH) : LineStart(last + 1);
    // A range pointer moves Scintilla's gap only when the range straddles it.
    const auto* base = reinterpret_cast<const char*>(
        ed->SendScintilla(SB::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), to - from));
    // Starting from the default style means that gaps between tokens, and tokens without a style
    // of their own, need no further handling.
    std::string styles(static_cast<size_t>(to - from), static_cast<char>(fAnalyzer.DefaultStyle()));
    // Where the lines that needed lexing ended, when the rest of the range did not.
    int stoppedAt = -1;
    // Where the line starts (known from the line before it).
    long lineStart = from;
    for (int line = first; line <= last; ++line) {
        // Once nothing is dirty any more, lines below fStyledTo already have the right styles, and
        // lexing them again would be wasted. At least the first line is always lexed, so each call
        // makes progress.
        if (KeepCleanStyles && line < last && fDirtyFrom == INT_MAX && line > first &&
            line < fStyledTo) {
            stoppedAt = line;
            break;
        }
        const long nextStart = line == last ? to : LineStart(line + 1);
        const int state = fStates[static_cast<size_t>(line)] & ~KnownState;
        int next = 0;
        long offset = lineStart - from;
        // A plain line needs no more than its bounds.
        if (PlainLine && PlainLine(base + offset, static_cast<int>(nextStart - lineStart))) {
            fScratch.clear();
        } else {
            const TSyntLine text = LineAt(line, base, from);
            next = fAnalyzer.TokenizeLine(text, state, fScratch);
            offset = text.Text - base;
        }
        lineStart = nextStart;
        for (const TSyntToken& token : fScratch) {
            if (token.Style == TSyntToken::NoStyle)
                continue;
            const long begin = offset + token.Start;
            const long end = std::min<long>(begin + token.Length, to - from);
            std::fill(styles.begin() + begin, styles.begin() + end, static_cast<char>(token.Style));
        }
        // Before the first dirty line the stored states are already right; such a line is lexed
        // for its styles only.
        if (line < fDirtyFrom)
            continue;
        if (line + 1 >= count) {
            fDirtyFrom = INT_MAX;
            fDirtyTo = -1;
            continue;
        }
        // A changed line: the next one's state is new, unless it agrees with what it was
        // after every change was lexed, and then nothing after it changes.
        std::uint8_t& nextState = fStates[static_cast<size_t>(line) + 1];
        const auto value = static_cast<std::uint8_t>(next | KnownState);
        if (line >= fDirtyTo && nextState == value) {
            fDirtyFrom = INT_MAX;
            fDirtyTo = -1;
            continue;
        }
        nextState = value;
        fDirtyFrom = line + 1;
    }
    if (fDirtyFrom >= count) {
        fDirtyFrom = INT_MAX;
        fDirtyTo = -1;
    } else if (fDirtyFrom != INT_MAX) {
        // The next line's state was just written: only a line after it can tell that the
        // states agree again.
        fDirtyTo = std::max(fDirtyTo, fDirtyFrom);
    }
    if (stoppedAt >= 0) {
        // The lines from stoppedAt on were styled before and have not changed since.
        const long stopFrom = LineStart(stoppedAt);
        ed->SendScintilla(SB::SCI_STARTSTYLING, from, 0L);
        ed->SendScintilla(SB::SCI_SETSTYLINGEX, static_cast<uintptr_t>(stopFrom - from),
                          styles.data());
        const int resume = std::min(fStyledTo, last + 1);
        ed->SendScintilla(
            SB::SCI_STARTSTYLING,
            resume >= count ? ed->SendScintilla(SB::SCI_GETLENGTH) : LineStart(resume), 0L);
        if (resume <= last)
            StyleLines(resume, last);
        return;
    }
    ed->SendScintilla(SB::SCI_STARTSTYLING, from, 0L);
    ed->SendScintilla(SB::SCI_SETSTYLINGEX, static_cast<uintptr_t>(styles.size()), styles.data());
    fStyledTo = std::max(fStyledTo, last + 1);
    // Lines styled before whose text and state did not change keep their styles: the styling
    // may go on from the first line that still needs it.
    const int clean = std::min(fStyledTo, fDirtyFrom);
    if (clean > last + 1) {
        const long skipTo =
            clean >= count ? ed->SendScintilla(SB::SCI_GETLENGTH) : LineStart(clean);
        ed->SendScintilla(SB::SCI_STARTSTYLING, skipTo, 0L);
    }
}

// Called by QScintilla when Scintilla needs styles for a byte range. The end is exclusive, so the
// last line is the one holding end - 1; otherwise a range ending at a line start would draw in the
// next line. The request is widened to whole lines.
void TSyntAnalyzerClient::styleText(int start, int end)
{
    QsciScintilla* ed = editor();
    if (!ed || end <= start)
        return;
    Sync();
    int first = static_cast<int>(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, start));
    const int last = static_cast<int>(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, end - 1));
    // Lines are lexed in order: from the first changed line if that comes first.
    first = std::min(first, fDirtyFrom);
    StyleLines(first, last);
}

// Makes the styles, and the states tokenizing starts from, current up to and including the given
// line. It returns early only if the line lies before both the styled end and the first dirty
// line; the line holding the styled end may be styled in part and does not count as done.
void TSyntAnalyzerClient::EnsureLexed(int line)
{
    QsciScintilla* ed = editor();
    if (!ed)
        return;
    Sync();
    const long length = ed->SendScintilla(SB::SCI_GETLENGTH);
    const long endStyled = ed->SendScintilla(SB::SCI_GETENDSTYLED);
    const int styledLine = static_cast<int>(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, endStyled));
    if ((endStyled >= length || line < styledLine) && line < fDirtyFrom)
        return;
    StyleLines(std::min(styledLine, fDirtyFrom), line);
}

// Tokenizes a line again from its stored state; tokens are not kept, which limits the memory per
// line to a state and a stack index. The line must have been lexed before, or the state is stale.
// Callers often pass fScratch, which StyleLines overwrites, so lexing has to be finished before
// the tokens are used.
void TSyntAnalyzerClient::LineTokens(int line, std::vector<TSyntToken>& tokens)
{
    QsciScintilla* ed = editor();
    const long start = LineStart(line);
    const long end =
        line + 1 >= LineCount() ? ed->SendScintilla(SB::SCI_GETLENGTH) : LineStart(line + 1);
    const auto* base = reinterpret_cast<const char*>(
        ed->SendScintilla(SB::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
    const TSyntLine text = LineAt(line, base, start);
    if (PlainLine && PlainLine(text.Text, text.Length)) {
        tokens.clear();
        return;
    }
    fAnalyzer.TokenizeLine(text, fStates[static_cast<size_t>(line)] & ~KnownState, tokens);
}

// Starting a timer that is already running only restarts it, so several requests before the next
// turn of the event loop lead to one step.
void TSyntAnalyzerClient::ScheduleIdleWork()
{
    if (editor())
        fIdleTimer.start();
}

// Does one slice of the outstanding work and starts the timer again if some is left. The clock is
// read between chunks of lines, not inside them, so a step can run over its deadline by the chunk
// it is in.
void TSyntAnalyzerClient::IdleStep()
{
    QsciScintilla* ed = editor();
    if (!ed)
        return;
    const qint64 deadline = NowNs() + kIdleStepNs;
    Sync();
    // The styles of what is not visible yet, then the block pass.
    for (;;) {
        const long length = ed->SendScintilla(SB::SCI_GETLENGTH);
        const long endStyled = ed->SendScintilla(SB::SCI_GETENDSTYLED);
        // Both conditions are needed: the styled end can be at the end of the text while lines are
        // still dirty, and the states of those lines are what the block pass builds on.
        if (endStyled >= length && fDirtyFrom == INT_MAX)
            break;
        if (NowNs() >= deadline) {
            fIdleTimer.start();
            return;
        }
        const int line = static_cast<int>(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, endStyled));
        StyleLines(std::min(line, fDirtyFrom), line + kChunkLines);
    }
    if (!RunBlockPass(deadline))
        fIdleTimer.start();
}

// Finishes all lexing and the block pass at once. The largest possible deadline is never reached,
// so RunBlockPass cannot return half done. Queries over the whole text rely on this and may
// therefore block for a while on a big file just opened.
void TSyntAnalyzerClient::UpdateParserResults()
{
    if (!editor())
        return;
    Sync();
    EnsureLexed(static_cast<int>(LineCount()) - 1);
    RunBlockPass(std::numeric_limits<qint64>::max());
}

long TSyntAnalyzerClient::TextLength() const
{
    return fKnownLength;
}

// Reads a byte, not a character, and answers NUL outside the text, so a check that looks ahead
// needs no bounds test of its own. During a pass it reads straight from the window, which spares a
// message to the editor for each byte.
char TSyntAnalyzerClient::CharAt(long pos) const
{
    if (pos < 0 || pos >= fKnownLength)
        return '\0';
    if (fWindow && pos >= fWindowStart && pos < fWindowStart + fWindowLength)
        return fWindow[pos - fWindowStart];
    return static_cast<char>(editor()->SendScintilla(SB::SCI_GETCHARAT, pos));
}

// ---------------------------------------------------------------------------------------------
// The stack of open ranges

std::uint32_t TSyntAnalyzerClient::NewNode()
{
    if (!fFreeNodes.empty()) {
        const std::uint32_t node = fFreeNodes.back();
        fFreeNodes.pop_back();
        fNodes[node] = TBlockNode();
        return node;
    }
    fNodes.emplace_back();
    return static_cast<std::uint32_t>(fNodes.size() - 1);
}

// Drops one reference and, if it was the last, the one the node held on its neighbour below, and
// so on down the stack. It stops at the first node that someone else still holds. Node 0 is left
// out, so the empty stack is never freed. A loop keeps deep nesting from using up the call stack.
void TSyntAnalyzerClient::Unref(std::uint32_t node)
{
    while (node != 0 && --fNodes[node].Refs == 0) {
        const std::uint32_t below = fNodes[node].Below;
        fFreeNodes.push_back(node);
        node = below;
    }
}

// The new top is referenced before the old one is released. When a range closes, the new top is
// the node below the old one and may be held by it alone; in the other order it would be freed
// first.
void TSyntAnalyzerClient::SetTop(std::uint32_t node)
{
    Ref(node);
    Unref(fTop);
    fTop = node;
}

// Puts a range on the stack of the running pass. Nodes are not altered once others can share them:
// the new one points to the old top, so the stacks stored for earlier lines remain intact. The
// rule has to be an element of fBlockRules, because its index is computed from its address.
void TSyntAnalyzerClient::Push(const TBlockRuleInfo& rule, int indent, int range)
{
    const std::uint32_t node = NewNode();
    TBlockNode& n = fNodes[node];
    const TBlockNode& below = fNodes[fTop];
    n.Below = fTop;
    n.Range = range;
    n.Indent = indent;
    n.Rule = static_cast<std::uint16_t>(&rule - fBlockRules.data());
    n.End = rule.End;
    // Running values that save walking the stack: Collapsables is the fold depth, and ByEnd holds
    // the innermost open node for each of the first end names. Names numbered past the array's
    // size are left out and found by the walk in InnermostOpenRange.
    n.Collapsables = below.Collapsables + (rule.Rule->Collapsable ? 1 : 0);
    n.ByEnd = below.ByEnd;
    if (rule.End < n.ByEnd.size())
        n.ByEnd[rule.End] = node;
    // The new node holds the old top; the pass now holds the new one.
    n.Refs = 1;
    fTop = node;
}

// Answers a handle, the node index of the innermost open range that the named end rule would
// close, or -1. The handle is good only while that range stays on the stack, since a freed node is
// used again. An entry of 0 in ByEnd means none, node 0 being the empty stack.
int TSyntAnalyzerClient::InnermostOpenRange(const QString& endRule) const
{
    const auto end = std::find(fEndNames.begin(), fEndNames.end(), endRule);
    if (end == fEndNames.end())
        return -1;
    const auto index = static_cast<size_t>(end - fEndNames.begin());
    if (index < fNodes[fTop].ByEnd.size()) {
        const std::uint32_t node = fNodes[fTop].ByEnd[index];
        return node == 0 ? -1 : static_cast<int>(node);
    }
    for (std::uint32_t node = fTop; node != 0; node = fNodes[node].Below) {
        if (fNodes[node].End == index)
            return static_cast<int>(node);
    }
    return -1;
}

int TSyntAnalyzerClient::OpenRangeIndent(int handle) const
{
    return handle > 0 ? fNodes[static_cast<size_t>(handle)].Indent : 0;
}

// Takes a range off the stack wherever it lies in it. The end recorded is that of the token being
// checked, which ProcessBlockLine sets before it calls a rule's check, so a check may close ranges
// itself. A handle of 0 or less does nothing.
void TSyntAnalyzerClient::CloseRange(int handle)
{
    if (handle <= 0)
        return;
    const auto closed = static_cast<std::uint32_t>(handle);
    if (fRecording && fNodes[closed].Range >= 0) {
        TSyntRange& range = fRanges[static_cast<size_t>(fNodes[closed].Range)];
        range.EndPos = fCheckedTokenEnd;
        range.EndLine = fCheckedTokenLine;
    }
    // The ranges opened inside the closed one stay open: they are pushed again onto what was
    // below it. Ranges close innermost first nearly always, and then nothing is copied.
    std::vector<TBlockNode> above;
    // With A, B and C open and B closed, C is copied, the top goes back to A and C is pushed
    // again, giving A, C. The nodes are copied by value because SetTop may free them and Push may
    // reuse their slots.
    std::uint32_t node = fTop;
    while (node != closed && node != 0) {
        above.push_back(fNodes[node]);
        node = fNodes[node].Below;
    }
    if (node == 0)
        return;
    SetTop(fNodes[closed].Below);
    for (auto it = above.rbegin(); it != above.rend(); ++it)
        Push(fBlockRules[it->Rule], it->Indent, it->Range);
}

// Finds the first and last line, counted from 0, of the innermost range of a rule at pos, using
// the stored stacks alone. While a block pass is outstanding it answers false instead of forcing
// the pass, so a caller should be ready to ask again later.
bool TSyntAnalyzerClient::RuleRangeLines(const TSyntBlockRule& rule, long pos, int& firstLine,
                                         int& lastLine)
{
    QsciScintilla* ed = editor();
    if (!ed)
        return false;
    Sync();
    const int count = static_cast<int>(LineCount());
    if (fBlockFrom != INT_MAX || count == 0 ||
        fBlockStates.size() < static_cast<std::size_t>(count) + 1)
        return false;
    const int line = static_cast<int>(
        std::clamp<long>(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, pos), 0, count - 1));
    const auto stackAt = [this](int l) {
        return fBlockStates[static_cast<size_t>(l)] & ~HeaderFlag;
    };
    // The innermost open range of the rule on a stack, and how many ranges it is nested in.
    const auto innermost = [&](std::uint32_t top, int& depth) -> std::uint32_t {
        std::uint32_t found = 0;
        depth = -1;
        for (std::uint32_t node = top; node != 0; node = fNodes[node].Below) {
            if (found)
                ++depth;
            else if (fBlockRules[fNodes[node].Rule].Rule == &rule) {
                found = node;
                depth = 0;
            }
        }
        return found;
    };
    const auto contains = [&](int l, std::uint32_t wanted) {
        for (std::uint32_t node = stackAt(l); node != 0; node = fNodes[node].Below)
            if (node == wanted)
                return true;
        return false;
    };
    // Open at the line's start (it may close on the line), or opened on the line.
    int depthBefore = -1;
    int depthAfter = -1;
    const std::uint32_t before = innermost(stackAt(line), depthBefore);
    const std::uint32_t after = innermost(stackAt(line + 1), depthAfter);
    // A range opened on the line is preferred only if it is nested deeper than the one open at the
    // line's start. On a line that closes one range and opens another at the same depth, the
    // closing one is chosen.
    const std::uint32_t node = after && depthAfter > depthBefore ? after : before ? before : after;
    if (node == 0)
        return false;
    // Nodes stay the same while their range is open, so the range's lines are those whose start
    // stack holds the node, and the line it opened on.
    firstLine = line;
    // Walks up while the range is open at the line's start; the line where that stops is the one
    // it opened on. Downwards, the line that closes the range still starts with it open and so is
    // included.
    while (firstLine > 0 && contains(firstLine, node))
        --firstLine;
    lastLine = line;
    while (lastLine + 1 < count && contains(lastLine + 1, node))
        ++lastLine;
    return true;
}

// Compares two stacks by rule and indentation. Passing a line again creates new nodes for the same
// ranges, so different indexes need not mean different stacks. Once both sides reach a common node
// the rest is shared, which makes the usual comparison short.
bool TSyntAnalyzerClient::SameStack(std::uint32_t a, std::uint32_t b) const
{
    while (a != b) {
        if (a == 0 || b == 0)
            return false;
        const TBlockNode& x = fNodes[a];
        const TBlockNode& y = fNodes[b];
        if (x.Rule != y.Rule || x.Indent != y.Indent)
            return false;
        a = x.Below;
        b = y.Below;
    }
    return true;
}

// Stores a stack and its header flag for a line start and moves the reference counts along. As in
// SetTop, the new node is referenced before the old one is let go, since the old one may be all
// that holds it.
void TSyntAnalyzerClient::SetBlockState(std::size_t line, std::uint32_t value)
{
    std::uint32_t& slot = fBlockStates[line];
    if (slot == value)
        return;
    Ref(value & ~HeaderFlag);
    Unref(slot & ~HeaderFlag);
    slot = value;
}

// ---------------------------------------------------------------------------------------------
// The block pass

namespace {

// Measures leading blanks in columns, a tab going to the next multiple of 8: two spaces and a tab
// give 2 / 8 * 8 + 8 = 8, the same as a tab alone.
int IndentAt(const char* text, int length)
{
    int indent = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == ' ')
            ++indent;
        else if (text[i] == '\t')
            indent = indent / 8 * 8 + 8;
        else
            break;
    }
    return indent;
}

} // namespace

// Runs one line's tokens through the block rules, changing fTop from the stack at the line's start
// to the one at its end. Both the incremental pass and BuildRanges use it, so folding and ranges
// follow the same logic; record adds the entries in fRanges. The window must already cover the
// line.
void TSyntAnalyzerClient::ProcessBlockLine(int line, long lineStart,
                                           const std::vector<TSyntToken>& tokens, bool record,
                                           bool& opensCollapsable)
{
    opensCollapsable = false;
    int indent = -1;
    for (const TSyntToken& token : tokens) {
        if (!fRelevantTypes.test(token.Type))
            continue;
        const long start = lineStart + token.Start;
        const long end = start + token.Length;
        const char* text = fWindow + (start - fWindowStart);
        const std::string_view word(text, static_cast<size_t>(token.Length));
        // The loop does not stop at a match: one token may close a range and open another, in the
        // order of the rules.
        for (const TBlockRuleInfo& info : fBlockRules) {
            const TSyntBlockRule* rule = info.Rule;
            if (!rule->Matches(token.Type, token.Rule, word))
                continue;
            if (rule->Kind == bkRangeEnd) {
                // Set before the check runs, because the check may call CloseRange, which takes
                // the recorded end from here. If the check refuses the token, the range this rule
                // would close stays open.
                fCheckedTokenEnd = end;
                fCheckedTokenLine = line;
                TSyntBlockCheckArgs args{*this, start, end, true};
                if (rule->OnBlockCheck)
                    rule->OnBlockCheck(args);
                if (!args.Accept)
                    continue;
                CloseRange(InnermostOpenRange(rule->DisplayName));
            } else {
                // Computed at most once per line, when a range first opens on it. It is the
                // indentation of the line, not the column of the token. The length may reach to
                // the end of the window because counting stops at the first character that is not
                // a blank.
                if (indent < 0)
                    indent = IndentAt(fWindow + (lineStart - fWindowStart),
                                      static_cast<int>(fWindowStart + fWindowLength - lineStart));
                int range = -1;
                if (record) {
                    TSyntRange r;
                    r.Rule = rule;
                    r.StartPos = start;
                    r.StartLine = line;
                    r.Parent = fNodes[fTop].Range;
                    fRanges.push_back(r);
                    range = static_cast<int>(fRanges.size()) - 1;
                }
                Push(info, indent, range);
                if (rule->Collapsable)
                    opensCollapsable = true;
            }
        }
    }
}

// Recomputes the stacks from fBlockFrom on until they agree with the stored ones, the text ends or
// time runs out. False means that work is left: fBlockFrom then names the line to go on from, and
// its stored stack is the starting point. Fold levels are applied for the lines passed so far.
bool TSyntAnalyzerClient::RunBlockPass(qint64 deadlineNs)
{
    QsciScintilla* ed = editor();
    const int count = static_cast<int>(LineCount());
    if (!ed || fBlockFrom >= count || fBlockRules.empty()) {
        if (fBlockFrom != INT_MAX) {
            fBlockFrom = INT_MAX;
            fBlockDirtyTo = -1;
            ++fBlockPassCount;
        }
        if (fFoldFrom <= fFoldTo)
            ApplyFoldLevels(fFoldFrom, fFoldTo);
        return true;
    }
    int line = fBlockFrom;
    fFoldFrom = std::min(fFoldFrom, std::max(0, line - 1));
    SetTop(fBlockStates[static_cast<size_t>(line)] & ~HeaderFlag);
    bool done = false;
    bool reachedEnd = false;
    while (!done) {
        const int chunkEnd = std::min(count - 1, line + kChunkLines - 1);
        // Lexing comes before the window is fetched: LineTokens needs the settled states, and the
        // range requests made while styling could move the text under a pointer taken earlier.
        EnsureLexed(chunkEnd);
        // The chunk's text and the line after it, for the checks that look ahead.
        fWindowStart = LineStart(line);
        const long windowEnd = chunkEnd + 2 >= count ? fKnownLength : LineStart(chunkEnd + 2);
        fWindowLength = windowEnd - fWindowStart;
        // The lines tokenized below lie inside this range, so their own range requests do not
        // straddle Scintilla's gap and the pointer stays valid for the whole chunk. It is cleared
        // afterwards so that CharAt does not read from it later.
        fWindow = reinterpret_cast<const char*>(ed->SendScintilla(
            SB::SCI_GETRANGEPOINTER, static_cast<unsigned long>(fWindowStart), fWindowLength));
        for (; line <= chunkEnd; ++line) {
            LineTokens(line, fScratch);
            bool opens = false;
            ProcessBlockLine(line, LineStart(line), fScratch, false, opens);
            const std::uint32_t value = fTop | (opens ? HeaderFlag : 0);
            const std::uint32_t old = fBlockStates[static_cast<size_t>(line) + 1];
            const bool converged =
                line > fBlockDirtyTo && line + 1 < count && SameStack(fTop, old & ~HeaderFlag);
            SetBlockState(static_cast<size_t>(line) + 1, value);
            if (converged) {
                ++line;
                done = true;
                break;
            }
        }
        fWindow = nullptr;
        fFoldTo = std::max(fFoldTo, line - 1);
        if (line >= count) {
            done = true;
            reachedEnd = true;
        }
        // Checked only after a chunk, so even a deadline already past lets one chunk through and
        // repeated calls do come to an end.
        if (!done && NowNs() >= deadlineNs)
            break;
    }
    // Gives up the pass's own hold on its stack. The stored entries keep the nodes they need,
    // including the one an interrupted pass starts from again.
    SetTop(0);
    if (reachedEnd && FoldLevels) {
        // Ranges still open at the end close at the last token: the lines after it fold
        // differently when that line moves.
        const int lastToken = LastTokenLine();
        if (lastToken != fLastTokenLine) {
            fFoldFrom = std::min(fFoldFrom, std::max(0, std::min(fLastTokenLine, lastToken) - 1));
            fFoldTo = count - 1;
            fLastTokenLine = lastToken;
        }
    }
    if (done) {
        fBlockFrom = INT_MAX;
        fBlockDirtyTo = -1;
        ++fBlockPassCount;
        // A whole file's pass leaves the node vector at its growth capacity, up to twice what
        // stays in use; the passes after an edit add few nodes.
        if (fNodes.capacity() - fNodes.size() > fNodes.size() / 8)
            fNodes.shrink_to_fit();
    } else {
        fBlockFrom = line;
    }
    if (fFoldFrom <= fFoldTo) {
        // An interrupted pass has new stacks only up to line - 1, so the fold levels stop there
        // and ApplyFoldLevels keeps the rest pending.
        ApplyFoldLevels(fFoldFrom, std::min(fFoldTo, done ? count - 1 : line - 1));
    }
    return done;
}

// Searches upwards for the last line that has a token and answers -1 if there is none. The caller
// must have lexed the whole text, because each line is tokenized from its stored state. The cost
// grows with the stretch at the end that has no tokens.
int TSyntAnalyzerClient::LastTokenLine()
{
    std::vector<TSyntToken> tokens;
    // Plain lines have no tokens: they are passed over on their bounds alone.
    const char* base = nullptr;
    long nextStart = 0;
    if (PlainLine && editor()) {
        nextStart = editor()->SendScintilla(SB::SCI_GETLENGTH);
        base = reinterpret_cast<const char*>(
            editor()->SendScintilla(SB::SCI_GETRANGEPOINTER, 0UL, nextStart));
    }
    for (int line = static_cast<int>(LineCount()) - 1; line >= 0; --line) {
        if (base) {
            // The start of one line is the end of the line above it, so going upwards takes one
            // position request for each line.
            const long start = LineStart(line);
            const bool plain = PlainLine(base + start, static_cast<int>(nextStart - start));
            nextStart = start;
            if (plain)
                continue;
        }
        LineTokens(line, tokens);
        if (!tokens.empty())
            return line;
    }
    return -1;
}

// Turns the stored stacks into Scintilla fold levels. A line inside two collapsable ranges gets
// SC_FOLDLEVELBASE + 2; the line that opens a range keeps the depth of its own start and is marked
// as a header. Lines after the last token stay at the base level.
void TSyntAnalyzerClient::ApplyFoldLevels(int first, int last)
{
    if (!FoldLevels) {
        fFoldFrom = INT_MAX;
        fFoldTo = -1;
        return;
    }
    QsciScintilla* ed = editor();
    const int count = static_cast<int>(LineCount());
    last = std::min(last, count - 1);
    const int lastToken = fLastTokenLine;
    for (int line = first; line <= last; ++line) {
        // A range open at a line's start covers the line unless it is still open at the end
        // and the line comes after the last token, where it closes.
        int value = SB::SC_FOLDLEVELBASE;
        if (line <= lastToken)
            value += static_cast<int>(
                fNodes[fBlockStates[static_cast<size_t>(line)] & ~HeaderFlag].Collapsables);
        // The flag belongs to the line before the entry that stores it. It is dropped if the next
        // line is already past the last token, since there would be no deeper line to fold away.
        if ((fBlockStates[static_cast<size_t>(line) + 1] & HeaderFlag) && line + 1 <= lastToken)
            value |= SB::SC_FOLDLEVELHEADERFLAG;
        // Setting a fold level makes Scintilla send a notification, so unchanged levels are left
        // alone.
        if (ed->SendScintilla(SB::SCI_GETFOLDLEVEL, static_cast<long>(line)) != value)
            ed->SendScintilla(SB::SCI_SETFOLDLEVEL, static_cast<long>(line),
                              static_cast<long>(value));
    }
    // The pending range is either finished or cut to begin after the last line done, which lets an
    // interrupted pass go on without repeating levels.
    if (last >= fFoldTo) {
        fFoldFrom = INT_MAX;
        fFoldTo = -1;
    } else {
        fFoldFrom = last + 1;
    }
}

// Lists the ranges of the whole text by running the block rules once from an empty stack with
// recording on. The incremental pass sees only changed lines and cannot supply the positions. The
// stacks stored for the lines are not touched, so folding is unaffected.
void TSyntAnalyzerClient::BuildRanges()
{
    QsciScintilla* ed = editor();
    fRanges.clear();
    const int count = static_cast<int>(LineCount());
    if (!ed || fBlockRules.empty() || count == 0) {
        fRangesValid = true;
        return;
    }
    EnsureLexed(count - 1);
    fWindowStart = 0;
    fWindowLength = fKnownLength;
    fWindow = reinterpret_cast<const char*>(
        ed->SendScintilla(SB::SCI_GETRANGEPOINTER, 0UL, fWindowLength));
    fRecording = true;
    SetTop(0);
    long lastTokenEnd = 0;
    int lastTokenLine = 0;
    for (int line = 0; line < count; ++line) {
        LineTokens(line, fScratch);
        const long lineStart = LineStart(line);
        if (!fScratch.empty()) {
            lastTokenEnd = lineStart + fScratch.back().Start + fScratch.back().Length;
            lastTokenLine = line;
        }
        bool opens = false;
        ProcessBlockLine(line, lineStart, fScratch, true, opens);
    }
    // Ranges still on the stack had no end token. Those whose rule allows it are closed at the end
    // of the last token, not of the text, so trailing blank lines stay outside; the others get no
    // end here.
    for (std::uint32_t node = fTop; node != 0; node = fNodes[node].Below) {
        TSyntRange& range = fRanges[static_cast<size_t>(fNodes[node].Range)];
        if (range.Rule->CloseAtTextEnd) {
            range.EndPos = lastTokenEnd;
            range.EndLine = lastTokenLine;
        }
    }
    SetTop(0);
    fRecording = false;
    fWindow = nullptr;
    fRangesValid = true;
}

// Brings everything up to date and rebuilds the list only if an edit or a reset has made it
// invalid. The ranges come in the order they open. The reference is to the client's own list,
// which a later edit and call will replace, so copy what has to last.
const std::vector<TSyntRange>& TSyntAnalyzerClient::Ranges()
{
    UpdateParserResults();
    if (!fRangesValid)
        BuildRanges();
    return fRanges;
}

// Finds the token covering a byte position. False is returned for a position outside the text or
// in a gap between tokens, and token is then left as it was.
bool TSyntAnalyzerClient::TokenAt(long pos, TSyntTokenInfo& token)
{
    QsciScintilla* ed = editor();
    if (!ed || pos < 0 || pos >= ed->SendScintilla(SB::SCI_GETLENGTH))
        return false;
    const int line = static_cast<int>(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, pos));
    EnsureLexed(line);
    if (line >= static_cast<int>(LineCount()))
        return false;
    const long lineStart = LineStart(line);
    LineTokens(line, fScratch);
    const auto offset = static_cast<int>(pos - lineStart);
    // Finds the first token starting after the offset; the one before it is the only candidate.
    // With tokens 0..3 and 4..7, offset 3 yields the first, whose end is exclusive, so the test
    // below rejects it as a gap.
    const auto it = std::upper_bound(fScratch.begin(), fScratch.end(), offset,
                                     [](int at, const TSyntToken& t) { return at < t.Start; });
    if (it == fScratch.begin())
        return false;
    const TSyntToken& found = *std::prev(it);
    if (offset >= found.Start + found.Length)
        return false;
    token = TSyntTokenInfo{lineStart + found.Start,
                           lineStart + found.Start + found.Length,
                           line,
                           found.Type,
                           found.Rule,
                           found.Style == TSyntToken::NoStyle ? -1 : found.Style};
    return true;
}

// Lists the tokens of the whole text with absolute positions. A token spanning several lines is
// lexed in one piece per line, and the pieces are joined again here.
std::vector<TSyntTokenInfo> TSyntAnalyzerClient::TokenList()
{
    UpdateParserResults();
    std::vector<TSyntTokenInfo> list;
    if (!editor())
        return list;
    bool continuing = false;
    const int count = static_cast<int>(LineCount());
    for (int line = 0; line < count; ++line) {
        const long lineStart = LineStart(line);
        LineTokens(line, fScratch);
        for (size_t k = 0; k < fScratch.size(); ++k) {
            const TSyntToken& token = fScratch[k];
            const long start = lineStart + token.Start;
            const long end = start + token.Length;
            if (continuing && k == 0 && token.Start == 0 && !list.empty()) {
                list.back().EndPos = end;
                continue;
            }
            list.push_back(TSyntTokenInfo{start, end, line, token.Type, token.Rule,
                                          token.Style == TSyntToken::NoStyle ? -1 : token.Style});
        }
        const bool endsInState =
            line + 1 < count && (fStates[static_cast<size_t>(line) + 1] & ~KnownState) != 0;
        continuing = endsInState && !fScratch.empty();
    }
    return list;
}
