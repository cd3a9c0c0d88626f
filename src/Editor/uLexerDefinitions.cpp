/*
 * Builds three lexers: the Python editor's, the Python console's and the output window's. Each
 * factory fills Formats first, then the token rules, then any block rules, because later steps
 * look formats and token rules up by name, and calls Prepare last. Token rules pair an expression
 * with a set of first bytes and usually a scanner, which returns the token's byte length or -1 for
 * no match. Block rules then work on the token types: they turn names into keywords, open class,
 * def and bracket ranges, and leave the closing of indented blocks to PythonEndOfBlockCheck.
 */
#include "Editor/uLexerDefinitions.h"

#include "Platform/Utf8.h"

#include <QChar>

#include <algorithm>

namespace {

// ---------------------------------------------------------------------------------------------
// Scanners. Each is the hand-written form of its rule's expression; the dispatch calls a rule
// only at bytes in its FirstBytes, so the scanners need not test the first byte again.

char Lower(char c)
{
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'R' (0x52) becomes 'r'
    // (0x72). Other bytes, those of UTF-8 sequences included, come back unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

// The length of the string prefix at pos when a quote q follows it: r, b, u or f, or one of
// the pairs br, rb, fr, rf, in any case. -1 when there is no such prefix and quote.
int PrefixLength(const TSyntLine& l, int pos, char q, bool allowPrefix)
{
    // A bare quote counts as a prefix of length 0, so it is accepted even where prefixes are not
    // allowed.
    if (l.Text[pos] == q)
        return 0;
    if (!allowPrefix)
        return -1;
    const char c0 = Lower(l.Text[pos]);
    if (c0 != 'r' && c0 != 'b' && c0 != 'u' && c0 != 'f')
        return -1;
    // The quote must follow the letters directly. For Rb'x' the second byte is no quote, the third
    // is, and the folded pair r, b gives 2; for ub'x' the pair is not listed and the result is -1.
    if (pos + 1 < l.Length && l.Text[pos + 1] == q)
        return 1;
    if (pos + 2 < l.Length && l.Text[pos + 2] == q) {
        const char c1 = Lower(l.Text[pos + 1]);
        if ((c0 == 'b' && c1 == 'r') || (c0 == 'r' && c1 == 'b') || (c0 == 'f' && c1 == 'r') ||
            (c0 == 'r' && c1 == 'f'))
            return 2;
    }
    return -1;
}

// The body of a triple-quoted string from i: up to and with the closing quotes, else to the
// end of the line, leaving the line in `own` state.
int TripleBody(const TSyntLine& l, int pos, int i, char q, int& state, int own)
{
    // The loop runs to Length, not EolStart, so an open string swallows the line break as well. No
    // line break token appears inside it, and the block rules that wait for one stay quiet until
    // the string ends.
    while (i < l.Length) {
        const char c = l.Text[i];
        // An escaped character cannot begin the closing quotes: in \''' the first quote is skipped
        // and the two left do not close the string. A backslash as the last byte moves i past
        // Length, which does no harm because the result is then computed from Length.
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == q && i + 2 < l.Length && l.Text[i + 1] == q && l.Text[i + 2] == q) {
            state = 0;
            return i + 3 - pos;
        }
        ++i;
    }
    // The state is how the string carries over to the next line: 0 means no string is open, 1 an
    // open ''' and 2 an open """. ScanTriple compares it with its own number.
    state = own;
    return l.Length - pos;
}

// Q is the quote, Own the state number of this kind of string, and Prefix tells whether letters
// such as r or b may precede it. Own must equal the ContinuationState of the rule that uses the
// scanner.
template <char Q, int Own, bool Prefix> int ScanTriple(const TSyntLine& l, int pos, int& state)
{
    // On a continued line there are no opening quotes to find, so the body starts at pos itself
    // and the closing quotes may be the very first bytes.
    if (state == Own)
        return TripleBody(l, pos, pos, Q, state, Own);
    const int prefix = PrefixLength(l, pos, Q, Prefix);
    if (prefix < 0)
        return -1;
    const int i = pos + prefix;
    // i is at the first quote; two more must follow within the line. Otherwise -1 leaves the text
    // to the plain string rule, which comes next in the list.
    if (i + 2 >= l.Length || l.Text[i + 1] != Q || l.Text[i + 2] != Q)
        return -1;
    return TripleBody(l, pos, i + 3, Q, state, Own);
}

// A string on one line: up to and with the closing quote, else to the end of the line's text.
template <char Q, bool Prefix> int ScanString(const TSyntLine& l, int pos, int&)
{
    // Tests one quote only, so ''' would pass here as the empty string '' with a quote left over.
    // That is why the triple-quoted rule stands before this one.
    const int prefix = PrefixLength(l, pos, Q, Prefix);
    if (prefix < 0)
        return -1;
    int i = pos + prefix + 1;
    // Stopping at EolStart keeps the line break out of an unclosed string, so it still becomes a
    // token of its own. In r'a\'b' the prefix is 1, the scan starts at 2, the backslash at 3 jumps
    // to 5, and the quote at 6 gives a length of 7.
    while (i < l.EolStart) {
        const char c = l.Text[i];
        if (c == '\\' && i + 1 < l.EolStart) {
            i += 2;
            continue;
        }
        if (c == Q)
            return i + 1 - pos;
        ++i;
    }
    return l.EolStart - pos;
}

// Takes \r\n as one token of two bytes, so a Windows line end triggers the line break block rules
// once, not twice.
int ScanLineBreak(const TSyntLine& l, int pos, int&)
{
    return l.Text[pos] == '\r' && pos + 1 < l.Length && l.Text[pos + 1] == '\n' ? 2 : 1;
}

// A character of a word (\w with Unicode classes: letters, numbers, "_") at i; its length in
// bytes, 0 when there is none.
int WordCharLength(const TSyntLine& l, int i)
{
    const auto c = static_cast<unsigned char>(l.Text[i]);
    if (c < 0x80)
        return (std::isalnum(c) || c == '_') ? 1 : 0;
    // Decoding is bounded by EolStart, so a sequence cut short at the end of the line cannot draw
    // in bytes of the line break. A length of 0 ends the word in ScanName, which also keeps its
    // loop from standing still.
    const TUtf8Char ch = DecodeUtf8Char(l.Text + i, l.Text + l.EolStart);
    return ch.Length > 0 && QChar::isLetterOrNumber(ch.CodePoint) ? ch.Length : 0;
}

// Begins at pos + 1 because the first bytes in kNameStart are all single-byte ASCII. Letters of
// other scripts are therefore accepted inside a name but do not start one.
int ScanName(const TSyntLine& l, int pos, int&)
{
    int i = pos + 1;
    while (i < l.EolStart) {
        const int length = WordCharLength(l, i);
        if (length == 0)
            break;
        i += length;
    }
    return i - pos;
}

// A decimal digit of any script at i; its length in bytes, 0 when there is none.
int DigitLength(const TSyntLine& l, int i)
{
    const auto c = static_cast<unsigned char>(l.Text[i]);
    if (c < 0x80)
        return (c >= '0' && c <= '9') ? 1 : 0;
    const TUtf8Char ch = DecodeUtf8Char(l.Text + i, l.Text + l.EolStart);
    return ch.Length > 0 && QChar::category(ch.CodePoint) == QChar::Number_DecimalDigit ? ch.Length
                                                                                        : 0;
}

// Unlike the name scanner it must test its first character: the rule is also called at UTF-8 lead
// bytes, which begin letters as well as digits. For a letter nothing is consumed and the result is
// -1.
int ScanInteger(const TSyntLine& l, int pos, int&)
{
    int i = pos;
    while (i < l.EolStart) {
        const int length = DigitLength(l, i);
        if (length == 0)
            break;
        i += length;
    }
    return i > pos ? i - pos : -1;
}

// A traceback line's reference as Python prints it, File "name", line 12: nothing else in the
// output is a link, however much of it says "file" and "line". Each "File" looks no further than
// the closing quote of its name, so a long line stays linear.
bool StartsWith(const TSyntLine& l, int i, const char* word)
{
    for (; *word; ++word, ++i) {
        if (i >= l.EolStart || l.Text[i] != *word)
            return false;
    }
    return true;
}

int ScanTraceback(const TSyntLine& l, int pos, int&)
{
    if (!StartsWith(l, pos, "File \""))
        return -1;
    int close = pos + 6;
    while (close < l.EolStart && l.Text[close] != '"')
        ++close;
    // An empty name is refused. When no closing quote was found, close equals EolStart and
    // StartsWith fails at once, so this one test covers both cases.
    if (close == pos + 6 || !StartsWith(l, close, "\", line "))
        return -1;
    const int digits = close + 8;
    int end = digits;
    while (end < l.EolStart && l.Text[end] >= '0' && l.Text[end] <= '9')
        ++end;
    // At least one digit is required; a reference that breaks off after "line " is no link.
    return end > digits ? end - pos : -1;
}

// Leaves the line break out, so it follows as its own token and can end a range such as the
// decorator's.
int ScanToLineEnd(const TSyntLine& l, int pos, int&)
{
    return l.EolStart - pos;
}

// Operators of several characters come out as several tokens: "==" is two symbols. The bracket
// rules rely on this, since each bracket has to be a token by itself.
int ScanOneChar(const TSyntLine&, int, int&)
{
    return 1;
}

// The cast to unsigned char keeps bytes from 0x80 up from becoming negative indexes. The text ends
// at its zero byte, so that byte cannot be put in a set this way, and "" gives an empty set.
std::bitset<256> Bytes(const char* chars)
{
    std::bitset<256> set;
    for (const char* c = chars; *c; ++c)
        set.set(static_cast<unsigned char>(*c));
    return set;
}

// The bytes that can begin a UTF-8 sequence of two to four bytes. 0xC0 and 0xC1 would only begin
// overlong forms, and bytes above 0xF4 would lead past U+10FFFF.
std::bitset<256> LeadBytes()
{
    std::bitset<256> set;
    for (int b = 0xC2; b <= 0xF4; ++b)
        set.set(static_cast<size_t>(b));
    return set;
}

const char* const kPrefixLetters = "rbufRBUF";
const char* const kNameStart = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";

// ---------------------------------------------------------------------------------------------
// Definitions

TSyntFormat Format(const char* name, TColor font, bool bold = false, TColor background = clNone)
{
    TSyntFormat format;
    format.DisplayName = QString::fromLatin1(name);
    format.FontColor = font;
    format.Bold = bold;
    format.BgColor = background;
    return format;
}

// Expression and scanner describe the same token, so a change to one needs the same change in the
// other, and firstBytes must hold each byte a match can start with. With nullptr as scanner the
// rule has its expression alone; a style of -1 names no format.
TSyntTokenRule TokenRule(const char* name, int style, int type, const QString& expression,
                         TSyntScanner scanner, std::bitset<256> firstBytes)
{
    TSyntTokenRule rule;
    rule.DisplayName = QString::fromLatin1(name);
    rule.Style = style;
    rule.TokenType = type;
    rule.Expression = expression;
    rule.Scanner = scanner;
    rule.FirstBytes = firstBytes;
    return rule;
}

// The list holds pointers, so the returned reference stays valid when more rules are added and the
// list grows.
TSyntBlockRule& AddBlockRule(TSyntAnalyzer& analyzer, const char* name, TSyntBlockKind kind)
{
    analyzer.BlockRules.push_back(
        std::make_unique<TSyntBlockRule>(QString::fromLatin1(name), kind));
    return *analyzer.BlockRules.back();
}

// The single letters are tried first, yet br'x' still matches: after b the quote is missing, and
// the expression goes back to try the pairs.
const QString kPrefix = QStringLiteral("(?:[rbuf]|br|rb|fr|rf)?");

// (?s) lets the dot cross line breaks, and \z accepts a string that is never closed, which then
// runs to the end of the text. The scanner gets the same reach line by line through its state.
QString TripleExpression(const QString& prefix, const QString& quotes)
{
    return QStringLiteral("(?s)") + prefix + quotes + QStringLiteral("(?:\\\\.|.)*?(?:") + quotes +
           QStringLiteral("|\\z)");
}

// Line breaks are excluded from both alternatives, and $ accepts a string without its closing
// quote, as ScanString does by returning at EolStart.
QString StringExpression(const QString& prefix, QChar quote)
{
    return prefix + quote + QStringLiteral("(?:\\\\[^\\r\\n]|[^") + quote +
           QStringLiteral("\\r\\n])*?(?:") + quote + QStringLiteral("|$)");
}

// The token rules shared by the editor's and the console's Python lexers, in their order.
// The console has no string prefixes, keeps triple-quoted strings in "String", has no
// decorators and does not count braces as symbols.
void AddPythonTokenRules(TSyntRuleAnalyzer& a, bool console)
{
    // Formats are looked up by name, so the caller must have filled a.Formats before. The
    // console's list has no "Triple quote string", hence the choice on the next line.
    const int string = a.FormatIndex(QStringLiteral("String"));
    const int triple = console ? string : a.FormatIndex(QStringLiteral("Triple quote string"));
    const int tripleType = console ? pttString : pttTripleStringOrInteger;
    const QString prefix = console ? QString() : kPrefix;
    // A prefixed string starts at its letter, so the editor's string rules must be called at r, b,
    // u and f too. They also stand before "Any name", which would otherwise take the r of r'x' as
    // an identifier.
    const auto quoteStart = [console](char q) {
        std::bitset<256> set = Bytes(console ? "" : kPrefixLetters);
        set.set(static_cast<unsigned char>(q));
        return set;
    };

    // Has no style, but its type matters: "LineEnd" and "End of block" are triggered by
    // pttLineBreak tokens.
    a.TokenRules.push_back(TokenRule("Line break", -1, pttLineBreak,
                                     QStringLiteral("\\r\\n|\\n|\\r"), ScanLineBreak,
                                     Bytes("\r\n")));
    TSyntTokenRule spaces =
        TokenRule("Spaces", -1, 0, QStringLiteral("[\\x20\\x09]+"), nullptr, Bytes(" \t"));
    spaces.Enabled = false;
    a.TokenRules.push_back(spaces);

    TSyntTokenRule string4 = TokenRule(
        "String4", triple, tripleType, TripleExpression(prefix, QStringLiteral("'''")),
        console ? ScanTriple<'\'', 1, false> : ScanTriple<'\'', 1, true>, quoteStart('\''));
    // Must be the number given to ScanTriple above: with a different one the next line would not
    // be recognised as the inside of this string. The """ rule uses 2, so neither kind of quotes
    // closes the other.
    string4.ContinuationState = 1;
    a.TokenRules.push_back(string4);
    a.TokenRules.push_back(TokenRule("String", string, pttString, StringExpression(prefix, u'\''),
                                     console ? ScanString<'\'', false> : ScanString<'\'', true>,
                                     quoteStart('\'')));
    TSyntTokenRule string3 =
        TokenRule("String3", triple, tripleType, TripleExpression(prefix, QStringLiteral("\"\"\"")),
                  console ? ScanTriple<'"', 2, false> : ScanTriple<'"', 2, true>, quoteStart('"'));
    string3.ContinuationState = 2;
    a.TokenRules.push_back(string3);
    a.TokenRules.push_back(TokenRule("String2", string, pttString, StringExpression(prefix, u'"'),
                                     console ? ScanString<'"', false> : ScanString<'"', true>,
                                     quoteStart('"')));

    // Keywords and builtins arrive here as plain identifiers too; the word rules added by
    // AddWordRule pick them out afterwards.
    a.TokenRules.push_back(TokenRule("Any name", a.FormatIndex(QStringLiteral("Identifier")),
                                     pttIdentifier, QStringLiteral("[a-z_]\\w*"), ScanName,
                                     Bytes(kNameStart)));
    // Only digits belong to the token, so 1.5 becomes the integer 1, the symbol "." and the
    // integer 5. The lead bytes are needed for digits of other scripts, which ScanInteger then
    // checks.
    a.TokenRules.push_back(TokenRule("Integer", a.FormatIndex(QStringLiteral("Number")),
                                     pttTripleStringOrInteger, QStringLiteral("\\d+"), ScanInteger,
                                     Bytes("0123456789") | LeadBytes()));
    a.TokenRules.push_back(TokenRule("Comment", a.FormatIndex(QStringLiteral("Comment")),
                                     pttComment, QStringLiteral("\\#.*"), ScanToLineEnd,
                                     Bytes("#")));
    // Only at the start of a line: elsewhere "@" is the matrix product operator.
    TSyntTokenRule decorator =
        TokenRule("Decorator", a.FormatIndex(QStringLiteral("Decorator")), pttIdentifier,
                  QStringLiteral("\\@.*"), ScanToLineEnd, Bytes("@"));
    decorator.AfterIndentOnly = true;
    // With the rule off in the console, an "@" there falls through to "Symbol", as it does in the
    // editor when it stands after other text.
    decorator.Enabled = !console;
    a.TokenRules.push_back(decorator);
    // A bracket listed in AddParens works only if it is also in this set, because those rules
    // accept pttSymbol tokens alone. The editor pairs braces and has them here; the console pairs
    // just round and square brackets. Expression and byte set must list the same characters.
    a.TokenRules.push_back(
        TokenRule("Symbol", a.FormatIndex(QStringLiteral("Symbol")), pttSymbol,
                  console ? QStringLiteral("[/\\*,\\.;:\\(\\)=<>\\+\\-\\[\\]\\^@]")
                          : QStringLiteral("[/\\*,\\.;:\\(\\)=<>\\+\\-\\[\\]\\^@\\{\\}]"),
                  ScanOneChar, Bytes(console ? "/*,.;:()=<>+-[]^@" : "/*,.;:()=<>+-[]^@{}")));
}

// Works on "Any name" tokens, so the token rules must be in place before it looks up their index.
// A newType of pttKeyword is what lets AddBlockBegin recognise "def" and "class"; builtins are
// passed -1 instead.
TSyntBlockRule& AddWordRule(TSyntRuleAnalyzer& a, const char* name, const QStringList& words,
                            const char* style, int newType)
{
    TSyntBlockRule& rule = AddBlockRule(a, name, bkTagStyle);
    rule.TokenTypes = {pttIdentifier};
    rule.TokenRule = a.TokenRuleIndex(QStringLiteral("Any name"));
    rule.SetWords(words);
    rule.Style = a.FormatIndex(QString::fromLatin1(style));
    rule.SetTokenType = newType;
    return rule;
}

TSyntBlockRule& AddBlockBegin(TSyntRuleAnalyzer& a, const char* name, const char* keyword)
{
    // Opens at a keyword token, not an identifier, so it depends on the keyword word rule having
    // given "def" or "class" that type.
    TSyntBlockRule& rule = AddBlockRule(a, name, bkRangeBegin);
    rule.TokenTypes = {pttKeyword};
    rule.SetWords({QString::fromLatin1(keyword)});
    // The end rule is tied by its name, which may be added later. The same text stands in
    // AddEndOfBlock and in PythonEndOfBlockCheck, and all three must agree.
    rule.BlockEndName = QStringLiteral("End of block");
    // A block still open when the text runs out has no later, shallower line to end it, so it is
    // closed there.
    rule.CloseAtTextEnd = true;
    rule.Collapsable = true;
    rule.CollapseFmt = QStringLiteral("< %s0 %s-1 >");
    return rule;
}

void AddEndOfBlock(TSyntRuleAnalyzer& a)
{
    TSyntBlockRule& rule = AddBlockRule(a, "End of block", bkRangeEnd);
    rule.TokenTypes = {pttLineBreak};
    // A line break alone does not tell whether a block ends, nor how many do; the check looks at
    // the next line and closes the ranges itself.
    rule.OnBlockCheck = PythonEndOfBlockCheck;
}

// Adds the opening and the closing rule as a pair tied by the name in end. The caller chooses the
// highlighting: the editor passes dhBound, the console dhRange.
void AddParens(TSyntRuleAnalyzer& a, const char* begin, const char* end, TSyntDynamicHighlight dh,
               const QStringList& opening, const QStringList& closing)
{
    TSyntBlockRule& open = AddBlockRule(a, begin, bkRangeBegin);
    open.TokenTypes = {pttSymbol};
    open.SetWords(opening);
    open.BlockEndName = QString::fromLatin1(end);
    open.NotParent = true;
    open.DynHighlight = dh;
    open.HighlightPos = cpRange;
    open.Highlight = true;
    TSyntBlockRule& close = AddBlockRule(a, end, bkRangeEnd);
    close.TokenTypes = {pttSymbol};
    close.SetWords(closing);
}

// Adds a rule with a name and no conditions. Despite the function's name it can be enabled: the
// console passes true for its two "Block comment" rules.
void AddDisabled(TSyntRuleAnalyzer& a, const char* name, bool enabled = false)
{
    AddBlockRule(a, name, bkNone).Enabled = enabled;
}

} // namespace

const QStringList& PythonKeywords()
{
    // Built at the first call and kept until the program ends, so the returned reference may be
    // held. True, False and None are not here but among the builtins, and so keep the identifier
    // type.
    static const QStringList words = {
        "and",  "assert", "break", "class",   "continue", "def",    "del",   "elif",
        "else", "except", "exec",  "finally", "for",      "global", "if",    "in",
        "is",   "lambda", "not",   "or",      "pass",     "print",  "raise", "return",
        "try",  "while",  "with",  "yield",   "nonlocal", "async",  "await"};
    return words;
}

const QStringList& PythonImportKeywords()
{
    static const QStringList words = {"as", "from", "import"};
    return words;
}

const QStringList& PythonBuiltins()
{
    // "print" and "exec" are in PythonKeywords as well; whoever moves or removes one of them has
    // to look at both lists.
    static const QStringList words = {
        "__import__", "abs", "all", "any", "apply", "ArithmeticError", "AssertionError",
        "AttributeError", "BaseException", "basestring", "bin", "bool", "buffer", "BufferError",
        "bytearray", "bytes", "BytesWarning", "callable", "chr", "classmethod", "cmp", "coerce",
        "compile", "complex", "copyright", "credits", "delattr", "DeprecationWarning", "dict",
        "dir", "divmod", "Ellipsis", "enumerate", "EnvironmentError", "EOFError", "eval",
        "Exception", "execfile", "exit", "False", "file", "filter", "float", "FloatingPointError",
        "format", "frozenset", "FutureWarning", "GeneratorExit", "getattr", "globals", "hasattr",
        "hash", "help", "hex", "id", "ImportError", "ImportWarning", "IndentationError",
        "IndexError", "input", "int", "intern", "IOError", "isinstance", "issubclass", "iter",
        "KeyboardInterrupt", "KeyError", "len", "license", "list", "locals", "long", "LookupError",
        "map", "max", "MemoryError", "min", "NameError", "next", "None", "NotImplemented",
        "NotImplementedError", "object", "oct", "open", "ord", "OSError", "OverflowError",
        "PendingDeprecationWarning", "pow", "print", "property", "quit", "range", "raw_input",
        "reduce", "ReferenceError", "reload", "repr", "reversed", "round", "RuntimeError",
        "RuntimeWarning", "set", "setattr", "slice", "sorted", "StandardError", "staticmethod",
        "StopIteration", "str", "sum", "super", "SyntaxError", "SyntaxWarning", "SystemError",
        "SystemExit", "TabError", "True", "tuple", "type", "TypeError", "UnboundLocalError",
        "unichr", "unicode", "UnicodeDecodeError", "UnicodeEncodeError", "UnicodeError",
        "UnicodeTranslateError", "UnicodeWarning", "UserWarning", "ValueError", "vars", "Warning",
        "WindowsError", "xrange", "ZeroDivisionError", "zip",
        // Python 3
        "BaseExceptionGroup", "BlockingIOError", "BrokenPipeError", "ChildProcessError",
        "ConnectionAbortedError", "ConnectionError", "ConnectionRefusedError",
        "ConnectionResetError", "EncodingWarning", "ExceptionGroup", "FileExistsError",
        "FileNotFoundError", "InterruptedError", "IsADirectoryError", "ModuleNotFoundError",
        "NotADirectoryError", "PermissionError", "ProcessLookupError", "RecursionError",
        "ResourceWarning", "StopAsyncIteration", "TimeoutError", "aiter", "anext", "ascii",
        "breakpoint", "exec", "memoryview"};
    return words;
}

// Runs at a line break, measures the next line and closes open blocks from the inside out. With a
// class at indent 0 and a def at 4, a next line at 4 closes the def (4 < 4 is false) and stops at
// the class (0 < 4); a next line at 0 closes both.
void PythonEndOfBlockCheck(TSyntBlockCheckArgs& args)
{
    TSyntAnalyzerClient& parser = args.Parser;
    static const QString self = QStringLiteral("End of block");
    // With no block open there is nothing to close, so the next line is not read at all.
    if (args.Accept && parser.InnermostOpenRange(self) >= 0) {
        // The indentation of the next line; codeLine is false for a blank or comment line.
        bool codeLine = false;
        int indent = 0;
        for (long pos = args.TokenEnd;; ++pos) {
            // The end of the text counts as a code line with the indentation read so far. After a
            // final line break that is 0, which closes each block whose header's indentation is 0
            // or more.
            if (pos >= parser.TextLength()) {
                codeLine = true;
                break;
            }
            const char c = parser.CharAt(pos);
            if (c == ' ') {
                ++indent;
            } else if (c == '\t') {
                // Integer division drops the part of a column already used: from 3 a tab goes to
                // 8, from 8 to 16.
                indent = indent / 8 * 8 + 8;
            } else {
                codeLine = c != '\r' && c != '\n' && c != '#';
                break;
            }
        }
        if (codeLine) {
            // Innermost first; closing one makes the next one the innermost. A header's
            // indentation is its line's, so "async def" measures from the line start.
            for (;;) {
                // Asked anew in each round, since CloseRange changes which block is innermost. A
                // negative handle means that none is left.
                const int handle = parser.InnermostOpenRange(self);
                if (handle < 0 || parser.OpenRangeIndent(handle) < indent)
                    break;
                parser.CloseRange(handle);
            }
        }
    }
    // The ranges were closed above through the parser, so the rule's own match is refused on each
    // path; accepting it would end a range a second time or end one that should stay open.
    args.Accept = false;
}

std::unique_ptr<TSyntRuleAnalyzer> CreatePythonLexer()
{
    auto a = std::make_unique<TSyntRuleAnalyzer>();
    a->LexerName = QStringLiteral("Python");
    a->Extensions = {QStringLiteral("py"), QStringLiteral("pyw")};
    a->DefaultStyleName = QStringLiteral("Default");
    a->MarkedBlockStyleName = QStringLiteral("Selection");
    // The names are the keys for the lookups below and in AddPythonTokenRules, so renaming a
    // format means changing those texts too.
    a->Formats = {Format("Default", clWindowText),
                  Format("Selection", clWindowText, false, clHighlight),
                  Format("Symbol", clWindowText),
                  Format("Number", clWindowText),
                  Format("String", clRed),
                  Format("Triple quote string", clRed),
                  Format("Identifier", clWindowText),
                  Format("Reserved word", RGBColor(0xFF, 0x79, 0x00), true),
                  Format("Reserved word.Importing", RGBColor(0xFF, 0x79, 0x01), true),
                  Format("Comment", clGreen),
                  Format("Builtins", RGBColor(0x90, 0x01, 0x90), true),
                  Format("Class and method declarations", clBlack, true),
                  Format("Decorator", clRed, true)};
    AddPythonTokenRules(*a, false);

    // Ends the "Decorator" range below, which names it as its end. The decorator token stops
    // before the line break, so that break is the next thing to trigger this rule.
    TSyntBlockRule& lineEnd = AddBlockRule(*a, "LineEnd", bkRangeEnd);
    lineEnd.TokenTypes = {pttLineBreak};
    // Import words get a rule of their own for their separate format, but both rules set
    // pttKeyword, so later rules treat the two groups alike.
    AddWordRule(*a, "Keywords", PythonKeywords(), "Reserved word", pttKeyword);
    AddWordRule(*a, "Keywords importing", PythonImportKeywords(), "Reserved word.Importing",
                pttKeyword);
    AddWordRule(*a, "Builtins", PythonBuiltins(), "Builtins", -1);
    AddDisabled(*a, "Block comment");
    AddDisabled(*a, "Block comment end");
    AddDisabled(*a, "Statement block begin");
    TSyntBlockRule& method = AddBlockBegin(*a, "Method block begin", "def");
    method.DynHighlight = dhRangeNoBound;
    method.HighlightPos = cpRange;
    method.Highlight = true;
    AddBlockBegin(*a, "Class block begin", "class");
    AddEndOfBlock(*a);
    AddParens(*a, "Matching parens begin", "Parens end", dhBound, {"(", "[", "{"}, {")", "]", "}"});
    AddWordRule(*a, "Class, method begin", {"class", "def"}, "Class and method declarations", -1);
    // Selected by token rule instead of by words, as the token is the whole rest of the line and
    // its text differs each time.
    TSyntBlockRule& decorator = AddBlockRule(*a, "Decorator", bkRangeBegin);
    decorator.TokenRule = a->TokenRuleIndex(QStringLiteral("Decorator"));
    decorator.Style = a->FormatIndex(QStringLiteral("Decorator"));
    decorator.BlockEndName = QStringLiteral("LineEnd");
    decorator.NotParent = true;
    decorator.DynHighlight = dhRange;
    // Comes last, when the formats and all token and block rules are in their lists and the names
    // used as links can be found.
    a->Prepare();
    return a;
}

// Has the same lexer name and extensions as the editor's lexer, so neither tells the two apart. It
// differs in its formats, its simpler strings and its brackets.
std::unique_ptr<TSyntRuleAnalyzer> CreatePythonShellLexer()
{
    auto a = std::make_unique<TSyntRuleAnalyzer>();
    a->LexerName = QStringLiteral("Python");
    a->Extensions = {QStringLiteral("py"), QStringLiteral("pyw")};
    a->DefaultStyleName = QStringLiteral("Default");
    a->MarkedBlockStyleName = QStringLiteral("Marked block");
    TSyntFormat currentBlock = Format("Current block", clMaroon, true, RGBColor(0xD6, 0xFE, 0xCB));
    // The order differs from the editor's list: "Default" is second here and first there. Shared
    // code must therefore ask for an index by name and not use a fixed number.
    a->Formats = {Format("Marked block", clHighlightText, false, clHighlight),
                  Format("Default", clWindowText),
                  Format("Symbol", clMaroon, true),
                  Format("Number", clNavy, true),
                  Format("String", RGBColor(0x00, 0xAA, 0x00)),
                  Format("Identifier", clWindowText),
                  Format("Reserved word", RGBColor(0xFF, 0x79, 0x00), true),
                  Format("Comment", RGBColor(0xDD, 0x00, 0x00), true),
                  currentBlock,
                  Format("Builtins", RGBColor(0x90, 0x01, 0x90), true),
                  Format("lists, dicts, parens", clWindowText, false, clScrollBar),
                  Format("method at caret", clWindowText, false, RGBColor(0xFF, 0xF0, 0xF0))};
    AddPythonTokenRules(*a, true);

    // One rule for both word lists, since this lexer has no separate format for import words.
    AddWordRule(*a, "Keywords", PythonKeywords() + PythonImportKeywords(), "Reserved word",
                pttKeyword);
    AddWordRule(*a, "Builtins", PythonBuiltins(), "Builtins", -1);
    AddDisabled(*a, "Block comment", true);
    AddDisabled(*a, "Block comment end", true);
    AddDisabled(*a, "Statement block begin");
    TSyntBlockRule& method = AddBlockBegin(*a, "Method block begin", "def");
    // The result of the lookup is dereferenced at once, so "method at caret" must be in the
    // Formats list above.
    method.HighlightFormat = *a->FormatByName(QStringLiteral("method at caret"));
    method.DynHighlight = dhRangeNoBound;
    method.HighlightPos = cpRange;
    method.Highlight = true;
    AddBlockBegin(*a, "Class block begin", "class");
    AddEndOfBlock(*a);
    AddParens(*a, "parens begin", "parens end", dhRange, {"(", "["}, {")", "]"});
    // AddParens returns nothing, so its opening rule is fetched by name. The text must be exactly
    // the one passed in the line before.
    a->BlockRuleByName(QStringLiteral("parens begin"))->HighlightFormat =
        *a->FormatByName(QStringLiteral("lists, dicts, parens"));
    a->Prepare();
    return a;
}

std::unique_ptr<TSyntRuleAnalyzer> CreateOutputLexer()
{
    auto a = std::make_unique<TSyntRuleAnalyzer>();
    a->LexerName = QStringLiteral("Output");
    a->DefaultStyleName = QStringLiteral("Default");
    TSyntFormat link = Format("Traceback", clBlue);
    link.Underline = true;
    // The token rules below use fixed indexes into this list: 1 is "Traceback", 2 is "Message".
    // Changing the order here means changing those numbers.
    a->Formats = {Format("Default", clWindowText), link, Format("Message", clWindowText, true)};
    // Not tied to the start of a line, because Python indents these lines. Token types belong to
    // their lexer: ottTraceback has the value 1, which is pttComment in the Python ones.
    a->TokenRules.push_back(TokenRule("Traceback", 1, ottTraceback,
                                      QStringLiteral("File \"[^\"]+\", line \\d+"), ScanTraceback,
                                      Bytes("F")));
    // Has no scanner, so the expression does the matching. "ValueError: bad" is taken as a whole
    // line; "a.b: c" is not, since only letters, digits and underscores may come before the colon.
    TSyntTokenRule message =
        TokenRule("Message", 2, 0, QStringLiteral("^[a-zA-Z0-9_]+:.*$"), nullptr,
                  Bytes("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"));
    // Only a line's first character can start it; the flag spares the expression elsewhere.
    message.AfterIndentOnly = true;
    a->TokenRules.push_back(message);
    a->Prepare();
    return a;
}
