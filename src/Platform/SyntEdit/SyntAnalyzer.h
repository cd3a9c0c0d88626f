#pragma once

#include "Platform/TColor.h"

#include <QByteArray>
#include <QFont>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class QsciLexer;
class TSyntMemo;
class TSyntAnalyzer;
class TSyntAnalyzerClient;

// A named style of an analyzer. Formats are what themes and the customisation edit.
struct TSyntFormat
{
    QString DisplayName;
    TColor FontColor = clWindowText;
    TColor BgColor = clNone;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    QString FontName = QStringLiteral("Courier New");
    int FontSize = 10;

    QFont Font() const;
};

// The colour a format's colour stands for in a lexer. No colour, the default colour and the
// window's own text and background colours are the memo's: the lexer's default colour.
QColor FormatColor(TColor color, const QColor& lexerDefault);

enum TSyntDynamicHighlight
{
    dhNone,
    dhBound,
    dhRange,
    dhRangeNoBound
};

enum TSyntHighlightPos
{
    cpAny,
    cpBound,
    cpBoundTag,
    cpRange,
    cpBoundTagBegin,
    cpOutOfRange
};

// Appends the identifiers of a text (UTF-8 bytes), in order and repeated as they occur.
using TSyntIdentifierLister = std::function<void(const QByteArray& text, QStringList& list)>;
// The plain rule for text no analyzer has read: a letter, '_' or a non-ASCII byte, followed by
// those and digits. Appends the names in text[from, to).
void PlainIdentifiers(const QByteArray& text, qsizetype from, qsizetype to, QStringList& list);

// One line of text as the scanners see it: UTF-8 bytes including the line end, which starts at
// EolStart (Length when the last line has none).
struct TSyntLine
{
    const char* Text;
    int Length;
    int EolStart;
    // For a scanner that learns something about the whole line once (-2: not yet).
    mutable int ScanMemo = -2;
    mutable int ScanMemoEnd = -1;
};

// The hand-written form of a token rule's expression: answers the length of the match at pos,
// or -1. A token that reaches past the line end (a triple-quoted string) sets state to the
// rule's continuation state; a line that starts in that state is handed to the same scanner
// with pos 0 and that state, and the scanner then continues the token instead of opening one.
using TSyntScanner = int (*)(const TSyntLine& line, int pos, int& state);

// A token rule: tried in order at each position, the first that matches makes the token.
struct TSyntTokenRule
{
    QString DisplayName;
    bool Enabled = true;
    int Style = -1; // format index; -1 leaves the text in the default format
    int TokenType = 0;
    // The expression, matched anchored at the position (case-insensitive, Unicode classes).
    QString Expression;
    // When set, the rule runs this instead of the expression (same matches, much faster).
    TSyntScanner Scanner = nullptr;
    int ContinuationState = 0;
    // Matches only where nothing but blanks precedes it on its line.
    bool AfterIndentOnly = false;
    // Bytes a match can start with; positions with other bytes never try the rule.
    std::bitset<256> FirstBytes;

    QRegularExpression Regex; // compiled by TSyntRuleAnalyzer::Prepare
};

enum TSyntBlockKind
{
    // Gives matching tokens a style and, optionally, a new token type (keyword lists).
    bkTagStyle,
    bkRangeBegin,
    bkRangeEnd,
    // Kept for its name only.
    bkNone
};

// What the check of a range end gets: the parser (open ranges, text), the token that matched
// and the accept flag. A check that closes ranges itself sets Accept to false.
struct TSyntBlockCheckArgs
{
    TSyntAnalyzerClient& Parser;
    long TokenStart;
    long TokenEnd;
    bool Accept;
};

using TSyntBlockCheckEvent = std::function<void(TSyntBlockCheckArgs& args)>;

// A block rule: keyword detection, ranges (foldable blocks, brackets) and their ends.
class TSyntBlockRule
{
public:
    TSyntBlockRule(QString displayName, TSyntBlockKind kind);
    TSyntBlockRule(const TSyntBlockRule&) = delete;
    TSyntBlockRule& operator=(const TSyntBlockRule&) = delete;

    void SetWords(const QStringList& words);
    bool HasWord(std::string_view word) const;
    // Whether a token of this type, made by that token rule, with this text, matches.
    bool Matches(int tokenType, int tokenRule, std::string_view text) const;

    QString DisplayName;
    TSyntBlockKind Kind;
    bool Enabled = true;
    int Style = -1;              // format index the matching tokens get
    int SetTokenType = -1;       // bkTagStyle: the token type they get
    std::vector<int> TokenTypes; // empty: any type
    int TokenRule = -1;          // index of the token rule the token must come from; -1 any
    QString BlockEndName;        // bkRangeBegin: the rule that ends the range
    bool CloseAtTextEnd = false;
    bool Collapsable = false;
    bool NotParent = false; // not shown in the structure tree
    QString CollapseFmt;
    TSyntDynamicHighlight DynHighlight = dhNone;
    TSyntHighlightPos HighlightPos = cpAny;
    bool Highlight = false;
    TSyntFormat HighlightFormat;
    // Asked when a token ends a range of this rule (bkRangeEnd).
    TSyntBlockCheckEvent OnBlockCheck;
    // Lexers without rules of their own: the rule's ranges are the fold ranges whose header
    // line matches this.
    QRegularExpression HeaderPattern;

private:
    std::deque<std::string> fWordStore;
    std::unordered_set<std::string_view> fWords;
    // Cheap tests before hashing: the words' first bytes and lengths (up to 63).
    std::bitset<256> fFirstBytes;
    std::uint64_t fLengths = 0;
};

// The analyzer of one language: the shared definition that each editor gets a lexer of. The
// rule engine and the toolkit's built-in lexers answer the same questions.
class TSyntAnalyzer
{
public:
    TSyntAnalyzer() = default;
    virtual ~TSyntAnalyzer();
    TSyntAnalyzer(const TSyntAnalyzer&) = delete;
    TSyntAnalyzer& operator=(const TSyntAnalyzer&) = delete;

    QString LexerName;
    // Extensions without the dot, as the lexer lists them ("py pyw").
    QStringList Extensions;

    std::vector<TSyntFormat> Formats;
    std::vector<std::unique_ptr<TSyntBlockRule>> BlockRules;

    int FormatIndex(const QString& name) const; // ignoring case; -1 when missing
    TSyntFormat* FormatByName(const QString& name);
    TSyntBlockRule* BlockRuleByName(const QString& name) const;
    bool SupportsExtension(const QString& extension) const;

    // A new lexer for one editor (a lexer belongs to one editor), owned by parent.
    virtual QsciLexer* CreateLexer(QObject* parent) = 0;
    // Pushes changed formats into every lexer made by this analyzer.
    virtual void ApplyFormats() = 0;
    // The identifiers of the memo's text in order, repeated as they occur; false when this
    // analyzer has no notion of identifiers.
    virtual bool IdentifierTokens(TSyntMemo& memo, QStringList& list) = 0;
    // What lists the identifiers of a copy of the memo's text later, on any thread, without the
    // memo: taken in time that does not grow with the number of identifiers and never styling
    // text. Empty when this analyzer has no notion of identifiers.
    virtual TSyntIdentifierLister IdentifierLister(TSyntMemo& memo);
    // The smallest syntax range that holds [start, end) and is larger than it, in bytes.
    virtual bool EnclosingRange(TSyntMemo& memo, long start, long end, long& rangeStart,
                                long& rangeEnd) = 0;
    // The innermost range of the rule that holds the byte position (the current block).
    virtual bool RuleRangeAt(TSyntMemo& memo, const TSyntBlockRule& rule, long pos,
                             long& rangeStart, long& rangeEnd) = 0;
};

// What every lexer made by an analyzer carries, so an editor's lexer leads back to it.
class ISyntLexerLink
{
public:
    virtual ~ISyntLexerLink() = default;
    virtual TSyntAnalyzer* Analyzer() const = 0;
};

// The analyzers of the program in order, found by extension or name.
class TSyntaxManager
{
public:
    static inline const QString PlainTextName = QStringLiteral("Plain Text");

    void Add(std::unique_ptr<TSyntAnalyzer> analyzer);
    int Count() const { return static_cast<int>(fAnalyzers.size()); }
    TSyntAnalyzer* Analyzers(int index) const;
    TSyntAnalyzer* FindAnalyzer(const QString& lexerName) const; // ignoring case
    // The first analyzer claiming the file's extension; none for plain text.
    TSyntAnalyzer* AnalyzerForFile(const QString& fileName) const;

private:
    std::vector<std::unique_ptr<TSyntAnalyzer>> fAnalyzers;
};

// Gives the memo a lexer of the analyzer (none: plain text), replacing its previous one.
void SetSyntaxAnalyzer(TSyntMemo& memo, TSyntAnalyzer* analyzer);
// The analyzer whose lexer the memo has; none for plain text.
TSyntAnalyzer* SyntaxAnalyzerOf(const TSyntMemo& memo);
