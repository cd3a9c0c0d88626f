/*
 * Holds the shared definition of a language (its styles, word rules and file extensions) and
 * connects it to editors. A file name or lexer name is looked up in the manager's ordered list,
 * and the analyzer found is handed to SetSyntaxAnalyzer, which has it create a lexer for that one
 * memo. The way back, from memo to analyzer, goes through the link interface that the lexer
 * implements. Block rules answer whether a token matches by type, token rule and word, with cheap
 * tests placed before the hash lookup.
 */
#include "Platform/SyntEdit/SyntAnalyzer.h"

#include "Platform/Exception.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/SyntPositions.h"

#include <Qsci/qscilexer.h>

#include <QFileInfo>

#include <algorithm>

QFont TSyntFormat::Font() const
{
    QFont font(FontName, FontSize);
    font.setStyleHint(QFont::TypeWriter);
    font.setBold(Bold);
    font.setItalic(Italic);
    font.setUnderline(Underline);
    font.setStrikeOut(StrikeOut);
    return font;
}

// ---------------------------------------------------------------------------------------------

TSyntBlockRule::TSyntBlockRule(QString displayName, TSyntBlockKind kind)
    : DisplayName(std::move(displayName)), Kind(kind)
{}

void TSyntBlockRule::SetWords(const QStringList& words)
{
    // The set holds views into the strings of fWordStore, so both are emptied together.
    fWords.clear();
    fWordStore.clear();
    fFirstBytes.reset();
    fLengths = 0;
    for (const QString& word : words) {
        fWordStore.push_back(word.toStdString());
        // The view must point at the stored string, not at a temporary. A deque never moves its
        // elements on push_back, so earlier views stay valid as the list grows.
        const std::string& stored = fWordStore.back();
        fWords.insert(stored);
        if (!stored.empty())
            fFirstBytes.set(static_cast<unsigned char>(stored[0]));
        // Bit n stands for a word of n bytes, and bit 63 for 63 or more: "for" sets bit 3, a word
        // of 70 bytes sets bit 63.
        fLengths |= stored.size() < 64 ? std::uint64_t(1) << stored.size() : std::uint64_t(1) << 63;
    }
}

bool TSyntBlockRule::HasWord(std::string_view word) const
{
    if (word.empty() || !fFirstBytes.test(static_cast<unsigned char>(word[0])))
        return false;
    // Has to clamp the same way as SetWords, or long words would be missed.
    if (!(fLengths & (std::uint64_t(1) << std::min<size_t>(word.size(), 63))))
        return false;
    return fWords.count(word) > 0;
}

bool TSyntBlockRule::Matches(int tokenType, int tokenRule, std::string_view text) const
{
    if (!TokenTypes.empty() &&
        std::find(TokenTypes.begin(), TokenTypes.end(), tokenType) == TokenTypes.end())
        return false;
    if (TokenRule >= 0 && tokenRule != TokenRule)
        return false;
    // A rule without words accepts any text once type and token rule fit.
    return fWords.empty() || HasWord(text);
}

// ---------------------------------------------------------------------------------------------

TSyntAnalyzer::~TSyntAnalyzer() = default;

TSyntIdentifierLister TSyntAnalyzer::IdentifierLister(TSyntMemo& /*memo*/)
{
    return {};
}

namespace {

bool IsNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (static_cast<unsigned char>(c) & 0x80) != 0;
}

} // namespace

// Works on bytes and cuts at the bounds: a name that crosses from or to is listed only in part.
// "x1 = 2ab + y" gives x1 and y, as 2ab is skipped whole.
void PlainIdentifiers(const QByteArray& text, qsizetype from, qsizetype to, QStringList& list)
{
    to = std::min(to, text.size());
    const char* data = text.constData();
    qsizetype pos = std::max<qsizetype>(from, 0);
    while (pos < to) {
        const char c = data[pos];
        if (c >= '0' && c <= '9') {
            // The digits and letters of a number are no name.
            while (pos < to && (IsNameStart(data[pos]) || (data[pos] >= '0' && data[pos] <= '9')))
                ++pos;
            continue;
        }
        if (!IsNameStart(c)) {
            ++pos;
            continue;
        }
        const qsizetype start = pos;
        while (pos < to && (IsNameStart(data[pos]) || (data[pos] >= '0' && data[pos] <= '9')))
            ++pos;
        list << Utf8ToString(data + start, pos - start);
    }
}

int TSyntAnalyzer::FormatIndex(const QString& name) const
{
    for (size_t i = 0; i < Formats.size(); ++i) {
        if (Formats[i].DisplayName.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

TSyntFormat* TSyntAnalyzer::FormatByName(const QString& name)
{
    const int index = FormatIndex(name);
    // Points into the Formats vector, so it is valid only until formats are added or removed.
    return index < 0 ? nullptr : &Formats[static_cast<size_t>(index)];
}

// Compares case-sensitively, unlike FormatIndex. Rules are held by pointer, so the result survives
// growth of the list.
TSyntBlockRule* TSyntAnalyzer::BlockRuleByName(const QString& name) const
{
    for (const auto& rule : BlockRules) {
        if (rule->DisplayName == name)
            return rule.get();
    }
    return nullptr;
}

bool TSyntAnalyzer::SupportsExtension(const QString& extension) const
{
    QString ext = extension;
    if (ext.startsWith(u'.'))
        ext.remove(0, 1);
    return !ext.isEmpty() && Extensions.contains(ext, Qt::CaseInsensitive);
}

// ---------------------------------------------------------------------------------------------

void TSyntaxManager::Add(std::unique_ptr<TSyntAnalyzer> analyzer)
{
    fAnalyzers.push_back(std::move(analyzer));
}

TSyntAnalyzer* TSyntaxManager::Analyzers(int index) const
{
    if (index < 0 || index >= Count())
        RaiseListIndexError(index);
    return fAnalyzers[static_cast<size_t>(index)].get();
}

TSyntAnalyzer* TSyntaxManager::FindAnalyzer(const QString& lexerName) const
{
    for (const auto& analyzer : fAnalyzers) {
        if (analyzer->LexerName.compare(lexerName, Qt::CaseInsensitive) == 0)
            return analyzer.get();
    }
    return nullptr;
}

TSyntAnalyzer* TSyntaxManager::AnalyzerForFile(const QString& fileName) const
{
    // The directory is dropped first, so that a dot in a folder name is not taken for an
    // extension. "a.tar.gz" is looked up as "gz"; "name." gives an empty extension, which no
    // analyzer supports.
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return nullptr;
    const QString extension = name.mid(dot + 1);
    for (const auto& analyzer : fAnalyzers) {
        if (analyzer->SupportsExtension(extension))
            return analyzer.get();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

QColor FormatColor(TColor color, const QColor& lexerDefault)
{
    if (color == clNone || color == clDefault || color == clWindowText || color == clWindow)
        return lexerDefault;
    const QColor result = TColorToQColor(color);
    return result.isValid() ? result : lexerDefault;
}

void SetSyntaxAnalyzer(TSyntMemo& memo, TSyntAnalyzer* analyzer)
{
    QsciLexer* old = memo.lexer();
    // A lexer without a link also yields no analyzer, so a null match does not count as unchanged
    // and that lexer is still removed.
    if (old && SyntaxAnalyzerOf(memo) == analyzer && analyzer)
        return;
    QsciLexer* lexer = analyzer ? analyzer->CreateLexer(&memo) : nullptr;
    memo.setLexer(lexer);
    if (lexer) {
        // The lexer's fold levels drive the fold margin the memo set up.
        memo.SendScintilla(QsciScintillaBase::SCI_SETPROPERTY, "fold", "1");
    } else if (old) {
        // Plain text: one style, no fold levels left behind.
        memo.SendScintilla(QsciScintillaBase::SCI_CLEARDOCUMENTSTYLE);
        const long lines = memo.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
        for (long line = 0; line < lines; ++line)
            memo.SendScintilla(QsciScintillaBase::SCI_SETFOLDLEVEL, line,
                               static_cast<long>(QsciScintillaBase::SC_FOLDLEVELBASE));
    }
    // Deleted only after setLexer has detached it from the memo, and only when the memo owns it; a
    // lexer with another parent is left alone.
    if (old && old->parent() == &memo)
        delete old;
    // Sent last, so that listeners already find the new lexer in place.
    emit memo.LexerChanged();
}

TSyntAnalyzer* SyntaxAnalyzerOf(const TSyntMemo& memo)
{
    // The cast gives null both for a memo without a lexer and for a lexer that carries no link.
    const auto* link = dynamic_cast<const ISyntLexerLink*>(memo.lexer());
    return link ? link->Analyzer() : nullptr;
}
