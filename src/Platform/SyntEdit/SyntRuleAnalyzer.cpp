#include "Platform/SyntEdit/SyntRuleAnalyzer.h"

#include "Platform/Exception.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/SyntPositions.h"
#include "Platform/uGuardedSlot.h"

#include <algorithm>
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
        if (rule.ContinuationState > 0) {
            const auto state = static_cast<size_t>(rule.ContinuationState);
            if (fContinuationRule.size() <= state)
                fContinuationRule.resize(state + 1, -1);
            fContinuationRule[state] = static_cast<int>(i);
        }
        if (!rule.Enabled || (!rule.Scanner && rule.Expression.isEmpty()))
            continue;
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
    const auto offset = Utf16LengthOfUtf8(line.Text, pos);
    const QRegularExpressionMatch match =
        rule.Regex.match(lineText, offset, QRegularExpression::NormalMatch,
                         QRegularExpression::AnchorAtOffsetMatchOption);
    if (!match.hasMatch())
        return -1;
    return static_cast<int>(
        Utf8OffsetOfUtf16(line.Text + pos, line.EolStart - pos, match.capturedLength(0)));
}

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
        if (next != 0)
            return next;
    }
    return 0;
}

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

TSyntAnalyzerClient* ClientOf(TSyntMemo& memo, TSyntRuleAnalyzer* analyzer)
{
    auto* client = dynamic_cast<TSyntAnalyzerClient*>(memo.lexer());
    return client && &client->RuleAnalyzer() == analyzer ? client : nullptr;
}

QString TextOfBytes(TSyntMemo& memo, long start, long end)
{
    if (end <= start)
        return {};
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

TSyntAnalyzerClient::TSyntAnalyzerClient(TSyntRuleAnalyzer& analyzer, QObject* parent)
    : QsciLexerCustom(parent), fAnalyzer(analyzer), fLanguage(analyzer.LexerName.toUtf8())
{
    fBlockTimer.setSingleShot(true);
    // Typing restyles at once; the ranges and fold levels follow once typing pauses.
    fBlockTimer.setInterval(50);
    connect(&fBlockTimer, &QTimer::timeout, this,
            GuardedSlot("updating folding", [this] { UpdateParserResults(); }));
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

QColor TSyntAnalyzerClient::defaultColor(int style) const
{
    if (style < 0 || static_cast<size_t>(style) >= fAnalyzer.Formats.size())
        return QsciLexerCustom::defaultColor(style);
    const QColor color = TColorToQColor(fAnalyzer.Formats[static_cast<size_t>(style)].FontColor);
    return color.isValid() ? color : QsciLexerCustom::defaultColor(style);
}

QColor TSyntAnalyzerClient::defaultPaper(int style) const
{
    if (style < 0 || static_cast<size_t>(style) >= fAnalyzer.Formats.size())
        return QsciLexerCustom::defaultPaper(style);
    const QColor color = TColorToQColor(fAnalyzer.Formats[static_cast<size_t>(style)].BgColor);
    return color.isValid() ? color : QsciLexerCustom::defaultPaper(style);
}

QFont TSyntAnalyzerClient::defaultFont(int style) const
{
    if (style < 0 || static_cast<size_t>(style) >= fAnalyzer.Formats.size())
        return QsciLexerCustom::defaultFont(style);
    return fAnalyzer.Formats[static_cast<size_t>(style)].Font();
}

void TSyntAnalyzerClient::setEditor(QsciScintilla* newEditor)
{
    if (fConnectedEditor)
        disconnect(fConnectedEditor, nullptr, this, nullptr);
    QsciLexerCustom::setEditor(newEditor);
    fConnectedEditor = newEditor;
    if (newEditor) {
        connect(newEditor, &QsciScintillaBase::SCN_MODIFIED, this,
                [this](int position, int modificationType, const char*, int length, int linesAdded,
                       int, int, int, int,
                       int) { OnModified(position, modificationType, length, linesAdded); });
        Reset();
        fBlockTimer.start();
    }
}

void TSyntAnalyzerClient::Reset()
{
    QsciScintilla* ed = editor();
    const long lines = ed ? ed->SendScintilla(SB::SCI_GETLINECOUNT) : 0;
    fLines.assign(static_cast<size_t>(lines), TLineInfo());
    fFoldLevels.assign(static_cast<size_t>(lines), -1);
    fDirtyFrom = 0;
    fDirtyTo = static_cast<int>(lines) - 1;
    fKnownLength = ed ? ed->SendScintilla(SB::SCI_GETLENGTH) : 0;
    fBlocksValid = false;
    fRanges.clear();
    fOpen.clear();
}

void TSyntAnalyzerClient::CheckInSync()
{
    // Loading sets the text with notifications off; a text we did not hear change is redone.
    QsciScintilla* ed = editor();
    if (!ed)
        return;
    if (ed->SendScintilla(SB::SCI_GETLENGTH) != fKnownLength ||
        ed->SendScintilla(SB::SCI_GETLINECOUNT) != static_cast<long>(fLines.size()))
        Reset();
}

void TSyntAnalyzerClient::MarkDirty(int first, int last)
{
    for (int line = first; line <= last && line < static_cast<int>(fLines.size()); ++line) {
        fLines[static_cast<size_t>(line)].Valid = false;
        // Scintilla may have changed the level of an edited line itself: send it again.
        if (line < static_cast<int>(fFoldLevels.size()))
            fFoldLevels[static_cast<size_t>(line)] = -1;
    }
    fDirtyFrom = std::min(fDirtyFrom, first);
    fDirtyTo = std::max(fDirtyTo, last);
    fBlocksValid = false;
}

void TSyntAnalyzerClient::OnModified(int position, int modificationType, int length, int linesAdded)
{
    if (!(modificationType & (SB::SC_MOD_INSERTTEXT | SB::SC_MOD_DELETETEXT)))
        return;
    QsciScintilla* ed = editor();
    const bool insert = modificationType & SB::SC_MOD_INSERTTEXT;
    const int line = static_cast<int>(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, position));
    const auto at = static_cast<size_t>(std::min<long>(line + 1, fLines.size()));
    if (linesAdded > 0) {
        fLines.insert(fLines.begin() + static_cast<long>(at), static_cast<size_t>(linesAdded),
                      TLineInfo());
        if (fFoldLevels.size() >= at)
            fFoldLevels.insert(fFoldLevels.begin() + static_cast<long>(at),
                               static_cast<size_t>(linesAdded), -1);
    } else if (linesAdded < 0) {
        const auto last = std::min(fLines.size(), at + static_cast<size_t>(-linesAdded));
        fLines.erase(fLines.begin() + static_cast<long>(at),
                     fLines.begin() + static_cast<long>(last));
        if (fFoldLevels.size() >= last)
            fFoldLevels.erase(fFoldLevels.begin() + static_cast<long>(at),
                              fFoldLevels.begin() + static_cast<long>(last));
    }
    // Dirty lines after the change moved with it.
    if (fDirtyTo > line)
        fDirtyTo = std::max(line, fDirtyTo + linesAdded);
    MarkDirty(line, line + std::max(0, linesAdded));
    fKnownLength += insert ? length : -length;
    fBlockTimer.start();
}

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

void TSyntAnalyzerClient::EnsureTokenized(int lastLine)
{
    QsciScintilla* ed = editor();
    if (!ed)
        return;
    // Every reader of the tokens comes through here, so the check for unheard changes is here too.
    CheckInSync();
    const int count = static_cast<int>(fLines.size());
    lastLine = std::min(lastLine, count - 1);
    if (fDirtyFrom > lastLine || fDirtyFrom >= count)
        return;
    const long baseStart = ed->SendScintilla(SB::SCI_POSITIONFROMLINE, fDirtyFrom);
    const long baseEnd = lastLine + 1 >= count
                             ? ed->SendScintilla(SB::SCI_GETLENGTH)
                             : ed->SendScintilla(SB::SCI_POSITIONFROMLINE, lastLine + 1);
    // A range pointer moves Scintilla's gap only when the range straddles it.
    const auto* base = reinterpret_cast<const char*>(ed->SendScintilla(
        SB::SCI_GETRANGEPOINTER, static_cast<unsigned long>(baseStart), baseEnd - baseStart));
    int state = fDirtyFrom == 0 ? 0 : fLines[static_cast<size_t>(fDirtyFrom - 1)].EndState;
    for (int line = fDirtyFrom; line < count; ++line) {
        TLineInfo& info = fLines[static_cast<size_t>(line)];
        if (line > fDirtyTo && info.Valid && info.StartState == state) {
            fDirtyFrom = INT_MAX;
            fDirtyTo = -1;
            return;
        }
        if (line > lastLine) {
            fDirtyFrom = line;
            return;
        }
        // Through a scratch list, so each line's list is allocated once at its exact size.
        const int next = fAnalyzer.TokenizeLine(LineAt(line, base, baseStart), state, fScratch);
        info.Tokens.assign(fScratch.begin(), fScratch.end());
        info.StartState = static_cast<std::uint8_t>(state);
        info.EndState = static_cast<std::uint8_t>(next);
        info.Valid = true;
        state = next;
    }
    fDirtyFrom = INT_MAX;
    fDirtyTo = -1;
}

void TSyntAnalyzerClient::styleText(int start, int end)
{
    QsciScintilla* ed = editor();
    if (!ed || end <= start)
        return;
    const int firstLine = static_cast<int>(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, start));
    const int lastLine = static_cast<int>(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, end - 1));
    // The tokens of lines that did not change since they were made are still good: only the
    // changed lines are lexed again, the rest only restyled.
    EnsureTokenized(lastLine);

    const long from = ed->SendScintilla(SB::SCI_POSITIONFROMLINE, firstLine);
    const long to = lastLine + 1 >= static_cast<int>(fLines.size())
                        ? ed->SendScintilla(SB::SCI_GETLENGTH)
                        : ed->SendScintilla(SB::SCI_POSITIONFROMLINE, lastLine + 1);
    std::string styles(static_cast<size_t>(to - from), static_cast<char>(fAnalyzer.DefaultStyle()));
    for (int line = firstLine; line <= lastLine; ++line) {
        const long offset = ed->SendScintilla(SB::SCI_POSITIONFROMLINE, line) - from;
        for (const TSyntToken& token : fLines[static_cast<size_t>(line)].Tokens) {
            if (token.Style == TSyntToken::NoStyle)
                continue;
            const long first = offset + token.Start;
            const long last = std::min<long>(first + token.Length, to - from);
            std::fill(styles.begin() + first, styles.begin() + last,
                      static_cast<char>(token.Style));
        }
    }
    ed->SendScintilla(SB::SCI_STARTSTYLING, from, 0L);
    ed->SendScintilla(SB::SCI_SETSTYLINGEX, static_cast<uintptr_t>(styles.size()), styles.data());
}

void TSyntAnalyzerClient::UpdateParserResults()
{
    if (!editor())
        return;
    // All lines, counted after the check for unheard changes.
    EnsureTokenized(INT_MAX);
    if (!fBlocksValid)
        BlockPass();
}

char TSyntAnalyzerClient::CharAt(long pos) const
{
    return fText && pos >= 0 && pos < fTextLength ? fText[pos] : '\0';
}

long TSyntAnalyzerClient::LineStartPos(int line) const
{
    return editor() ? editor()->SendScintilla(SB::SCI_POSITIONFROMLINE, line) : 0;
}

void TSyntAnalyzerClient::CloseRange(int index)
{
    TSyntRange& range = fRanges[static_cast<size_t>(index)];
    if (range.IsClosed())
        return;
    range.EndPos = fCheckedTokenEnd;
    range.EndLine = fCheckedTokenLine;
    for (auto& [name, stack] : fOpenByEnd) {
        if (name != range.Rule->BlockEndName)
            continue;
        // Ranges of one ending rule close innermost first nearly always: search from the inside.
        const auto at = std::find(stack.rbegin(), stack.rend(), index);
        if (at != stack.rend())
            stack.erase(std::next(at).base());
    }
    // Closed ranges leave the list of all open ones once nothing open is inside them, so that
    // closing a block under many open brackets never walks over them.
    while (!fOpen.empty() && fRanges[static_cast<size_t>(fOpen.back())].IsClosed())
        fOpen.pop_back();
}

const std::vector<int>& TSyntAnalyzerClient::OpenRangesEndingWith(const QString& endRule) const
{
    static const std::vector<int> none;
    for (const auto& [name, stack] : fOpenByEnd) {
        if (name == endRule)
            return stack;
    }
    return none;
}

void TSyntAnalyzerClient::BlockPass()
{
    QsciScintilla* ed = editor();
    fRanges.clear();
    fOpen.clear();
    fOpenByEnd.clear();
    std::vector<const TSyntBlockRule*> rules;
    std::bitset<256> relevantTypes;
    for (const auto& rule : fAnalyzer.BlockRules) {
        if (!rule->Enabled || (rule->Kind != bkRangeBegin && rule->Kind != bkRangeEnd))
            continue;
        rules.push_back(rule.get());
        if (rule->TokenTypes.empty())
            relevantTypes.set();
        for (int type : rule->TokenTypes)
            relevantTypes.set(static_cast<size_t>(type & 0xFF));
    }
    fTextLength = ed->SendScintilla(SB::SCI_GETLENGTH);
    fText =
        reinterpret_cast<const char*>(ed->SendScintilla(SB::SCI_GETRANGEPOINTER, 0UL, fTextLength));
    long lastTokenEnd = 0;
    int lastTokenLine = 0;
    for (size_t line = 0; line < fLines.size() && !rules.empty(); ++line) {
        const long lineStart = ed->SendScintilla(SB::SCI_POSITIONFROMLINE, static_cast<long>(line));
        for (const TSyntToken& token : fLines[line].Tokens) {
            const long start = lineStart + token.Start;
            const long end = start + token.Length;
            lastTokenEnd = end;
            lastTokenLine = static_cast<int>(line);
            if (!relevantTypes.test(token.Type))
                continue;
            const std::string_view text(fText + start, static_cast<size_t>(token.Length));
            for (const TSyntBlockRule* rule : rules) {
                if (!rule->Matches(token.Type, token.Rule, text))
                    continue;
                if (rule->Kind == bkRangeEnd) {
                    fCheckedTokenEnd = end;
                    fCheckedTokenLine = static_cast<int>(line);
                    TSyntBlockCheckArgs args{*this, start, end, true};
                    if (rule->OnBlockCheck)
                        rule->OnBlockCheck(args);
                    if (!args.Accept)
                        continue;
                    const std::vector<int>& open = OpenRangesEndingWith(rule->DisplayName);
                    if (!open.empty())
                        CloseRange(open.back());
                } else {
                    TSyntRange range;
                    range.Rule = rule;
                    range.StartPos = start;
                    range.StartLine = static_cast<int>(line);
                    range.Parent = fOpen.empty() ? -1 : fOpen.back();
                    fRanges.push_back(range);
                    const int index = static_cast<int>(fRanges.size()) - 1;
                    fOpen.push_back(index);
                    auto stack = std::find_if(
                        fOpenByEnd.begin(), fOpenByEnd.end(),
                        [rule](const auto& entry) { return entry.first == rule->BlockEndName; });
                    if (stack == fOpenByEnd.end())
                        stack = fOpenByEnd.insert(fOpenByEnd.end(), {rule->BlockEndName, {}});
                    stack->second.push_back(index);
                }
            }
        }
    }
    for (int index : fOpen) {
        TSyntRange& range = fRanges[static_cast<size_t>(index)];
        if (!range.IsClosed() && range.Rule->CloseAtTextEnd) {
            range.EndPos = lastTokenEnd;
            range.EndLine = lastTokenLine;
        }
    }
    fOpen.clear();
    fOpenByEnd.clear();
    fText = nullptr;
    ApplyFoldLevels();
    fBlocksValid = true;
    ++fBlockPassCount;
}

void TSyntAnalyzerClient::ApplyFoldLevels()
{
    QsciScintilla* ed = editor();
    const size_t count = fLines.size();
    std::vector<int> depth(count + 1, 0);
    std::vector<bool> header(count, false);
    for (const TSyntRange& range : fRanges) {
        if (!range.Rule->Collapsable || !range.IsClosed() || range.EndLine <= range.StartLine)
            continue;
        header[static_cast<size_t>(range.StartLine)] = true;
        ++depth[static_cast<size_t>(range.StartLine) + 1];
        --depth[static_cast<size_t>(range.EndLine) + 1];
    }
    fFoldLevels.resize(count, -1);
    int level = 0;
    for (size_t line = 0; line < count; ++line) {
        level += depth[line];
        int value = SB::SC_FOLDLEVELBASE + level;
        if (header[line])
            value |= SB::SC_FOLDLEVELHEADERFLAG;
        if (fFoldLevels[line] != value) {
            fFoldLevels[line] = value;
            ed->SendScintilla(SB::SCI_SETFOLDLEVEL, static_cast<long>(line),
                              static_cast<long>(value));
        }
    }
}

const std::vector<TSyntRange>& TSyntAnalyzerClient::Ranges()
{
    UpdateParserResults();
    return fRanges;
}

bool TSyntAnalyzerClient::TokenAt(long pos, TSyntTokenInfo& token)
{
    QsciScintilla* ed = editor();
    if (!ed || pos < 0 || pos >= ed->SendScintilla(SB::SCI_GETLENGTH))
        return false;
    const int line = static_cast<int>(ed->SendScintilla(SB::SCI_LINEFROMPOSITION, pos));
    EnsureTokenized(line);
    if (line >= static_cast<int>(fLines.size()))
        return false;
    const long lineStart = ed->SendScintilla(SB::SCI_POSITIONFROMLINE, line);
    const auto& tokens = fLines[static_cast<size_t>(line)].Tokens;
    const auto offset = static_cast<int>(pos - lineStart);
    const auto it = std::upper_bound(tokens.begin(), tokens.end(), offset,
                                     [](int at, const TSyntToken& t) { return at < t.Start; });
    if (it == tokens.begin())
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

std::vector<TSyntTokenInfo> TSyntAnalyzerClient::TokenList()
{
    UpdateParserResults();
    std::vector<TSyntTokenInfo> list;
    QsciScintilla* ed = editor();
    if (!ed)
        return list;
    bool continuing = false;
    for (size_t line = 0; line < fLines.size(); ++line) {
        const long lineStart = ed->SendScintilla(SB::SCI_POSITIONFROMLINE, static_cast<long>(line));
        const TLineInfo& info = fLines[line];
        for (size_t k = 0; k < info.Tokens.size(); ++k) {
            const TSyntToken& token = info.Tokens[k];
            const long start = lineStart + token.Start;
            const long end = start + token.Length;
            if (continuing && k == 0 && token.Start == 0 && !list.empty()) {
                list.back().EndPos = end;
                continue;
            }
            list.push_back(TSyntTokenInfo{start, end, static_cast<int>(line), token.Type,
                                          token.Rule,
                                          token.Style == TSyntToken::NoStyle ? -1 : token.Style});
        }
        continuing = info.EndState != 0 && !info.Tokens.empty();
    }
    return list;
}
