/*
 * Adapts a QScintilla lexer to the analyzer interface: the lexer's styles become editable formats,
 * its styling yields identifiers and its fold levels yield block ranges. The constructor asks a
 * short-lived lexer for its styles and fills two parallel lists, formats and style numbers, which
 * later calls walk by index. CreateLexer gives out lexers coloured from the formats and remembers
 * them weakly, so that ApplyFormats can recolour those still alive. The queries on a memo first
 * check that this analyzer is the memo's own, since they read styles and fold levels that belong
 * to its lexer.
 */
#include "Platform/SyntEdit/SyntBuiltinAnalyzer.h"

#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/SyntPositions.h"

#include <Qsci/qscilexer.h>

namespace {

using SB = QsciScintillaBase;

} // namespace

TSyntBuiltinAnalyzer::TSyntBuiltinAnalyzer(QString lexerName, QStringList extensions,
                                           TFactory factory, std::set<int> identifierStyles)
    : fFactory(std::move(factory)), fIdentifierStyles(std::move(identifierStyles))
{
    LexerName = std::move(lexerName);
    Extensions = std::move(extensions);
    // The formats are the styles the lexer describes, with its own colours.
    const std::unique_ptr<QsciLexer> prototype(fFactory(this, nullptr));
    for (int style = 0; style < 128; ++style) {
        const QString name = prototype->description(style);
        // An unused style number has an empty description, so a format's index can differ from its
        // style: with styles 0, 1 and 5 described, format 2 is style 5.
        if (name.isEmpty())
            continue;
        TSyntFormat format;
        format.DisplayName = name;
        format.FontColor = QColorToTColor(prototype->defaultColor(style));
        // Only a paper of its own: the rest follow the memo's background.
        const QColor paper = prototype->defaultPaper(style);
        if (paper != prototype->defaultPaper())
            format.BgColor = QColorToTColor(paper);
        const QFont font = prototype->defaultFont(style);
        format.Bold = font.bold();
        format.Italic = font.italic();
        format.Underline = font.underline();
        Formats.push_back(format);
        // Pushed together with the format, so that fStyles[i] is the style of Formats[i].
        // Reordering one list without the other would colour the wrong styles.
        fStyles.push_back(style);
    }
}

// The lexer is coloured before the caller sees it. The parent goes to the factory; fLexers owns
// nothing, as its QPointers turn null when a lexer is destroyed.
QsciLexer* TSyntBuiltinAnalyzer::CreateLexer(QObject* parent)
{
    QsciLexer* lexer = fFactory(this, parent);
    ApplyFormatsTo(*lexer);
    // Drops the entries of destroyed lexers, so the list does not keep growing as lexers come and
    // go.
    std::erase_if(fLexers, [](const QPointer<QsciLexer>& l) { return l.isNull(); });
    fLexers.emplace_back(lexer);
    return lexer;
}

// Formats must not grow longer than fStyles, because fStyles[i] is read without a check.
void TSyntBuiltinAnalyzer::ApplyFormatsTo(QsciLexer& lexer) const
{
    for (size_t i = 0; i < Formats.size(); ++i) {
        const TSyntFormat& format = Formats[i];
        const int style = fStyles[i];
        lexer.setColor(FormatColor(format.FontColor, lexer.defaultColor()), style);
        lexer.setPaper(FormatColor(format.BgColor, lexer.defaultPaper()), style);
        lexer.setFont(format.Font(), style);
    }
}

void TSyntBuiltinAnalyzer::ApplyFormats()
{
    for (const auto& lexer : fLexers) {
        if (lexer)
            ApplyFormatsTo(*lexer);
    }
}

// Appends each run of bytes in identifier styles as one word, in text order and with repeats. When
// it returns false the list is untouched.
bool TSyntBuiltinAnalyzer::IdentifierTokens(TSyntMemo& memo, QStringList& list)
{
    if (fIdentifierStyles.empty() || SyntaxAnalyzerOf(memo) != this)
        return false;
    const long length = memo.SendScintilla(SB::SCI_GETLENGTH);
    // Scintilla styles text lazily; without this, text not yet shown would carry no identifier
    // styles.
    memo.SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
    // Characters and styles interleaved, in one call rather than one per position.
    QByteArray styled(2 * length + 2, '\0');
    // Byte p of the text lands at 2p and its style at 2p + 1. Scintilla closes the data with two
    // zero bytes, hence the two extra in the buffer.
    memo.SendScintilla(SB::SCI_GETSTYLEDTEXT, 0L, length, styled.data());
    const auto* text =
        reinterpret_cast<const char*>(memo.SendScintilla(SB::SCI_GETRANGEPOINTER, 0UL, length));
    long runStart = -1;
    // Runs one step past the text, where inside is false, so that a name at the very end is closed
    // too. In "a = bc" the names end at pos 1 and at pos 6, the length.
    for (long pos = 0; pos <= length; ++pos) {
        const bool inside =
            pos < length &&
            fIdentifierStyles.count(static_cast<unsigned char>(styled.at(2 * pos + 1))) > 0;
        if (inside && runStart < 0)
            runStart = pos;
        if (!inside && runStart >= 0) {
            // Positions count bytes, so a run is decoded from UTF-8 as a whole. Blanks covered by
            // the style are trimmed off.
            const QString word = Utf8ToString(text + runStart, pos - runStart).trimmed();
            if (!word.isEmpty())
                list << word;
            runStart = -1;
        }
    }
    return true;
}

// The returned function holds its own copies of the styles and the identifier set and uses neither
// the memo nor this analyzer. The text given to it later must be the one styled now, or the styles
// will not line up with it.
TSyntIdentifierLister TSyntBuiltinAnalyzer::IdentifierLister(TSyntMemo& memo)
{
    if (fIdentifierStyles.empty() || SyntaxAnalyzerOf(memo) != this)
        return {};
    // Only what is styled already: the rest is read by the plain rule, never styled here.
    const long styledEnd =
        std::min(memo.SendScintilla(SB::SCI_GETENDSTYLED), memo.SendScintilla(SB::SCI_GETLENGTH));
    // Characters and styles interleaved, in one call rather than one per position.
    QByteArray styled(2 * std::max(0L, styledEnd) + 2, '\0');
    if (styledEnd > 0)
        memo.SendScintilla(SB::SCI_GETSTYLEDTEXT, 0L, styledEnd, styled.data());
    return [styled = std::move(styled), styledEnd,
            identifiers = fIdentifierStyles](const QByteArray& text, QStringList& list) {
        auto isNameByte = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || (static_cast<unsigned char>(c) & 0x80) != 0;
        };
        // A name the styled part ends in is read whole by the plain rule.
        long cut = std::min<long>(styledEnd, static_cast<long>(text.size()));
        // Backs off to the start of the word at the boundary: with "foo barbaz" styled up to 7,
        // cut drops to 4 and "barbaz" is read in one piece. Bytes above 127 count as name bytes,
        // so no UTF-8 character is split.
        while (cut > 0 && isNameByte(text.at(static_cast<qsizetype>(cut) - 1)))
            --cut;
        long runStart = -1;
        for (long pos = 0; pos <= cut; ++pos) {
            const bool inside =
                pos < cut &&
                identifiers.count(static_cast<unsigned char>(styled.at(2 * pos + 1))) > 0;
            if (inside && runStart < 0)
                runStart = pos;
            if (!inside && runStart >= 0) {
                const QString word =
                    Utf8ToString(text.constData() + runStart, pos - runStart).trimmed();
                if (!word.isEmpty())
                    list << word;
                runStart = -1;
            }
        }
        // Starts exactly at cut, so the two readings meet without overlapping.
        PlainIdentifiers(text, cut, text.size(), list);
    };
}

// Finds the nearest fold range that is longer than the selection, so a repeated call with the last
// result climbs one level outward. On false the range is left as it was.
bool TSyntBuiltinAnalyzer::EnclosingRange(TSyntMemo& memo, long start, long end, long& rangeStart,
                                          long& rangeEnd)
{
    if (SyntaxAnalyzerOf(memo) != this)
        return false;
    // Fold levels are set along with the styles, so this must come before they are read.
    memo.SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
    // A header line opens a fold of its own, which SCI_GETFOLDPARENT would pass over in favour of
    // the one outside it.
    long line = memo.SendScintilla(SB::SCI_LINEFROMPOSITION, start);
    // The fold ranges around the start, innermost first, until one holds the whole selection.
    long header = (memo.SendScintilla(SB::SCI_GETFOLDLEVEL, line) & SB::SC_FOLDLEVELHEADERFLAG)
                      ? line
                      : memo.SendScintilla(SB::SCI_GETFOLDPARENT, line);
    while (header >= 0) {
        // With -1 Scintilla takes the header's own level to find the last line of its fold.
        const long last = memo.SendScintilla(SB::SCI_GETLASTCHILD, header, -1L);
        const long from = memo.SendScintilla(SB::SCI_POSITIONFROMLINE, header);
        const long to = memo.SendScintilla(SB::SCI_GETLINEENDPOSITION, last);
        // For a selection of 10 to 20, a fold of just 10 to 20 is passed over and one of 0 to 50
        // is taken.
        if (from <= start && to >= end && to - from > end - start) {
            rangeStart = from;
            rangeEnd = to;
            return true;
        }
        // The parent of an outermost fold is -1, which ends the loop.
        header = memo.SendScintilla(SB::SCI_GETFOLDPARENT, header);
    }
    return false;
}

// Finds the innermost fold around pos whose header matches the rule. An empty pattern is turned
// down because it would match every line.
bool TSyntBuiltinAnalyzer::RuleRangeAt(TSyntMemo& memo, const TSyntBlockRule& rule, long pos,
                                       long& rangeStart, long& rangeEnd)
{
    if (SyntaxAnalyzerOf(memo) != this || !rule.HeaderPattern.isValid() ||
        rule.HeaderPattern.pattern().isEmpty())
        return false;
    memo.SendScintilla(SB::SCI_COLOURISE, 0L, -1L);
    const long line = memo.SendScintilla(SB::SCI_LINEFROMPOSITION, pos);
    long header = (memo.SendScintilla(SB::SCI_GETFOLDLEVEL, line) & SB::SC_FOLDLEVELHEADERFLAG)
                      ? line
                      : memo.SendScintilla(SB::SCI_GETFOLDPARENT, line);
    for (; header >= 0; header = memo.SendScintilla(SB::SCI_GETFOLDPARENT, header)) {
        long first = header;
        // A brace on a line of its own folds from there; its header is the line above.
        if (header > 0 && memo.LineText(static_cast<int>(header) + 1).trimmed().startsWith(u'{'))
            --first;
        const int line1 = static_cast<int>(first) + 1;
        if (!rule.HeaderPattern.match(memo.LineText(line1)).hasMatch() &&
            !rule.HeaderPattern.match(memo.LineText(static_cast<int>(header) + 1)).hasMatch())
            continue;
        const long last = memo.SendScintilla(SB::SCI_GETLASTCHILD, header, -1L);
        // Starts at first, so the line above a lone brace belongs to the range even when the
        // brace's line matched.
        rangeStart = memo.SendScintilla(SB::SCI_POSITIONFROMLINE, first);
        rangeEnd = memo.SendScintilla(SB::SCI_GETLINEENDPOSITION, last);
        return true;
    }
    return false;
}
