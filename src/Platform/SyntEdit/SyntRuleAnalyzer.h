#pragma once

#include "Platform/SyntEdit/SyntAnalyzer.h"
#include "Platform/SyntEdit/SyntLineArray.h"

#include <Qsci/qscilexercustom.h>

#include <QPointer>
#include <QTimer>

#include <array>
#include <climits>
#include <cstdint>
#include <functional>

// One token of a line; positions are bytes from the line start.
struct TSyntToken
{
    int Start;
    int Length;
    std::uint16_t Rule;
    std::uint8_t Type;
    std::uint8_t Style; // format index, NoStyle for the default format
    static constexpr std::uint8_t NoStyle = 0xFF;
};

// A token of the whole text, as the token list answers it; positions are bytes.
struct TSyntTokenInfo
{
    long StartPos;
    long EndPos;
    int Line; // from 0
    int Type;
    int Rule;
    int Style; // -1: the default format
};

// A range that a block rule opened: from the start of its first token to the end of its last
// one (EndPos -1 while it is open).
class TSyntRange
{
public:
    const TSyntBlockRule* Rule = nullptr;
    long StartPos = 0;
    long EndPos = -1;
    int StartLine = 0;
    int EndLine = -1;
    int Parent = -1;
    bool IsClosed() const { return EndPos >= 0; }
};

// The rule engine's analyzer: formats, token rules and block rules as data.
class TSyntRuleAnalyzer : public TSyntAnalyzer
{
public:
    QString DefaultStyleName = QStringLiteral("Default");
    QString MarkedBlockStyleName;
    std::vector<TSyntTokenRule> TokenRules;

    int TokenRuleIndex(const QString& name) const;
    TSyntTokenRule* TokenRuleByName(const QString& name);

    // Compiles the expressions and builds the first-byte dispatch; call after changing rules.
    void Prepare();
    // The tokens of one line that starts in `state`; answers the state the next line starts in.
    int TokenizeLine(const TSyntLine& line, int state, std::vector<TSyntToken>& tokens) const;
    int DefaultStyle() const { return fDefaultStyle; }

    QsciLexer* CreateLexer(QObject* parent) override;
    void ApplyFormats() override;
    bool IdentifierTokens(TSyntMemo& memo, QStringList& list) override;
    TSyntIdentifierLister IdentifierLister(TSyntMemo& memo) override;
    bool EnclosingRange(TSyntMemo& memo, long start, long end, long& rangeStart,
                        long& rangeEnd) override;
    bool RuleRangeAt(TSyntMemo& memo, const TSyntBlockRule& rule, long pos, long& rangeStart,
                     long& rangeEnd) override;

    // The lexers made so far and still alive.
    std::vector<TSyntAnalyzerClient*> Clients() const;

private:
    int MatchRule(const TSyntTokenRule& rule, const TSyntLine& line, int pos, int& state,
                  QString& lineText) const;
    void ApplyTagRules(TSyntToken& token, const char* text) const;

    bool fPrepared = false;
    int fDefaultStyle = 0;
    std::array<std::vector<std::uint16_t>, 256> fCandidates;
    std::vector<const TSyntBlockRule*> fTagRules;
    std::vector<int> fContinuationRule; // by state
    std::vector<QPointer<TSyntAnalyzerClient>> fClients;
};

// The lexer of one editor for a rule analyzer. It keeps one byte per line (the state the line
// starts in) and one word per line (the block ranges open where the line starts, as a shared
// stack), never the tokens: a line's tokens are made again when they are needed. Styling runs
// from the first changed line until the line states agree with the old ones again; what is not
// visible is styled in idle steps. The block pass that finds the ranges and sets the fold levels
// runs once typing pauses, from the first changed line until the open ranges agree with the old
// ones again, in idle steps when there is much to do. The complete list of ranges is made only
// when it is asked for.
class TSyntAnalyzerClient : public QsciLexerCustom, public ISyntLexerLink
{
    Q_OBJECT

public:
    TSyntAnalyzerClient(TSyntRuleAnalyzer& analyzer, QObject* parent);
    ~TSyntAnalyzerClient() override;

    const char* language() const override;
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QColor defaultPaper(int style) const override;
    QFont defaultFont(int style) const override;
    void setEditor(QsciScintilla* editor) override;
    void styleText(int start, int end) override;

    TSyntAnalyzer* Analyzer() const override { return &fAnalyzer; }
    TSyntRuleAnalyzer& RuleAnalyzer() const { return fAnalyzer; }

    // Brings the styles, the block pass and the fold levels up to date with the whole text.
    void UpdateParserResults();
    // The whole text's tokens; a token that runs over several lines is one token.
    std::vector<TSyntTokenInfo> TokenList();
    // Every range of the text, in the order they open.
    const std::vector<TSyntRange>& Ranges();
    // The token at a byte position (a token running over lines answers its part on that line);
    // false between tokens.
    bool TokenAt(long pos, TSyntTokenInfo& token);
    // Block passes completed so far (tests watch the debounce with it).
    int BlockPassCount() const { return fBlockPassCount; }

    // For a text that is mostly not code (a console's output): lines this answers true for
    // are not lexed; they take the default style, have no tokens and end every construct open
    // before them. The arguments are the line's text and its length, its end of line included.
    std::function<bool(const char* Text, int Length)> PlainLine;
    // Lines already styled that did not change are not lexed again when Scintilla asks for
    // them once more (it asks for everything after an edit near the top of the text).
    bool KeepCleanStyles = false;
    // Without folding (a console), the block pass keeps no fold levels: setting them for every
    // line of a long text would hold the window up.
    bool FoldLevels = true;

    // For the checks of range ends during a block pass: the text, and the open ranges as
    // handles.
    long TextLength() const;
    char CharAt(long pos) const;
    // The innermost open range that the named rule ends; -1 when there is none.
    int InnermostOpenRange(const QString& endRule) const;
    // The indentation (a tab to the next multiple of 8) of the line an open range starts on.
    int OpenRangeIndent(int handle) const;
    // Closes an open range at the token being checked.
    void CloseRange(int handle);

    // The lines (from 0) of the innermost range of the rule around a byte position, read from
    // the open ranges kept per line: only that range's lines are looked at, so it is cheap
    // enough for every caret move. False when there is none, or while a block pass is pending.
    bool RuleRangeLines(const TSyntBlockRule& rule, long pos, int& firstLine, int& lastLine);
    // A change waits for the block pass that runs once typing pauses.
    bool BlockPassPending() const { return fBlockFrom != INT_MAX; }

private:
    // An open range on the stack of open ranges. Nodes are shared between the lines whose
    // start they are open at, and counted.
    struct TBlockNode
    {
        std::uint32_t Below = 0; // the next open range outwards; 0 is the empty stack
        std::uint32_t Refs = 0;
        std::int32_t Range = -1; // in fRanges while Ranges() is being made
        std::int32_t Indent = 0;
        std::uint16_t Rule = 0; // index in the analyzer's block rules
        std::uint8_t End = 0;   // which ending rule closes it
        // Collapsable ranges in the stack up to this one.
        std::uint32_t Collapsables = 0;
        // The innermost open range, this one or below, per ending rule.
        std::array<std::uint32_t, 4> ByEnd{};
    };
    struct TBlockRuleInfo
    {
        const TSyntBlockRule* Rule;
        std::uint16_t Index;
        std::uint8_t End; // range begins: their ending rule; range ends: their own name's
    };

    void OnModified(int position, int modificationType, int length, int linesAdded);
    void Sync();
    void Reset();
    TSyntLine LineAt(int line, const char* base, long baseStart) const;
    long LineStart(int line) const;
    long LineCount() const;
    // Lexes and styles the lines first..last; first must not be after the first changed line.
    void StyleLines(int first, int last);
    // Makes sure the line's start state is known (styling up to it).
    void EnsureLexed(int line);
    // The tokens of one line whose state is known.
    void LineTokens(int line, std::vector<TSyntToken>& tokens);
    void ScheduleIdleWork();
    void IdleStep();
    // Runs the incremental block pass until done or until the deadline; true when done.
    bool RunBlockPass(qint64 deadlineNs);
    void ProcessBlockLine(int line, long lineStart, const std::vector<TSyntToken>& tokens,
                          bool record, bool& opensCollapsable);
    void ApplyFoldLevels(int first, int last);
    int LastTokenLine();
    void BuildRanges();

    // The node stack.
    std::uint32_t NewNode();
    void Ref(std::uint32_t node) { ++fNodes[node].Refs; }
    void Unref(std::uint32_t node);
    void SetTop(std::uint32_t node);
    void Push(const TBlockRuleInfo& rule, int indent, int range);
    bool SameStack(std::uint32_t a, std::uint32_t b) const;
    void SetBlockState(std::size_t line, std::uint32_t value);

    TSyntRuleAnalyzer& fAnalyzer;
    QByteArray fLanguage;
    // Lexer state each line starts in; KnownState set once it was computed.
    static constexpr std::uint8_t KnownState = 0x80;
    TSyntLineArray<std::uint8_t> fStates;
    int fDirtyFrom = INT_MAX;
    int fDirtyTo = -1;
    // Lines below this were styled once; with fDirtyFrom, how far styling may skip.
    int fStyledTo = 0;
    long fKnownLength = 0;
    long fKnownLines = 0;
    std::vector<TSyntToken> fScratch;

    // Block pass. Per line, the stack open at its start, with HeaderFlag when a collapsable
    // range opened on the line before is still open. One more entry for the text's end.
    static constexpr std::uint32_t HeaderFlag = 0x80000000u;
    TSyntLineArray<std::uint32_t> fBlockStates;
    std::vector<TBlockNode> fNodes;
    std::vector<std::uint32_t> fFreeNodes;
    std::vector<TBlockRuleInfo> fBlockRules;
    std::vector<QString> fEndNames;
    std::bitset<256> fRelevantTypes;
    int fBlockFrom = INT_MAX;
    int fBlockDirtyTo = -1;
    int fFoldFrom = INT_MAX;
    int fFoldTo = -1;
    int fLastTokenLine = -1;
    // The working stack of the pass that runs.
    std::uint32_t fTop = 0;
    bool fRecording = false;
    long fCheckedTokenEnd = 0;
    int fCheckedTokenLine = 0;
    const char* fWindow = nullptr;
    long fWindowStart = 0;
    long fWindowLength = 0;

    std::vector<TSyntRange> fRanges;
    bool fRangesValid = false;
    QTimer fBlockTimer;
    QTimer fIdleTimer;
    int fBlockPassCount = 0;
    QPointer<QsciScintilla> fConnectedEditor;
};
