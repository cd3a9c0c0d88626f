#pragma once

#include "Platform/SyntEdit/SyntAnalyzer.h"

#include <Qsci/qscilexercustom.h>

#include <QPointer>
#include <QTimer>

#include <array>
#include <climits>
#include <cstdint>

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

// The lexer of one editor for a rule analyzer. It keeps the tokens of every line (with the
// state the line starts in), restyles from the first changed line, and after edits runs the
// block pass over all tokens, which finds the ranges and sets the fold levels.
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

    // Brings tokens, ranges and fold levels up to date with the text.
    void UpdateParserResults();
    // The whole text's tokens; a token that runs over several lines is one token.
    std::vector<TSyntTokenInfo> TokenList();
    const std::vector<TSyntRange>& Ranges();
    // The token at a byte position (a token running over lines answers its part on that line);
    // false between tokens.
    bool TokenAt(long pos, TSyntTokenInfo& token);
    // Block passes run so far (tests watch the debounce with it).
    int BlockPassCount() const { return fBlockPassCount; }

    // For the checks of range ends during the block pass.
    long TextLength() const { return fTextLength; }
    char CharAt(long pos) const;
    long LineStartPos(int line) const;
    // The open ranges that the named rule ends, innermost last, as indexes into Ranges.
    const std::vector<int>& OpenRangesEndingWith(const QString& endRule) const;
    TSyntRange& RangeAt(int index) { return fRanges[static_cast<size_t>(index)]; }
    // Closes an open range at the token being checked.
    void CloseRange(int index);

private:
    struct TLineInfo
    {
        std::vector<TSyntToken> Tokens;
        std::uint8_t StartState = 0;
        std::uint8_t EndState = 0;
        bool Valid = false;
    };

    void OnModified(int position, int modificationType, int length, int linesAdded);
    void CheckInSync();
    void Reset();
    void MarkDirty(int first, int last);
    // Tokenizes the changed lines up to lastLine (and beyond, while their start state changed).
    void EnsureTokenized(int lastLine);
    TSyntLine LineAt(int line, const char* base, long baseStart) const;
    void BlockPass();
    void ApplyFoldLevels();

    TSyntRuleAnalyzer& fAnalyzer;
    QByteArray fLanguage;
    std::vector<TLineInfo> fLines;
    std::vector<TSyntToken> fScratch;
    int fDirtyFrom = INT_MAX;
    int fDirtyTo = -1;
    long fKnownLength = 0;
    bool fBlocksValid = false;
    std::vector<TSyntRange> fRanges;
    // The open ranges, innermost last; closed ones under an open one wait there until it
    // closes.
    std::vector<int> fOpen;
    // The open ranges again, one stack per ending rule, so that deep brackets never make the
    // search for a block to close walk over them.
    std::vector<std::pair<QString, std::vector<int>>> fOpenByEnd;
    std::vector<int> fFoldLevels;
    // Valid during the block pass only.
    const char* fText = nullptr;
    long fTextLength = 0;
    long fCheckedTokenEnd = 0;
    int fCheckedTokenLine = 0;
    QTimer fBlockTimer;
    int fBlockPassCount = 0;
    QPointer<QsciScintilla> fConnectedEditor;
};
