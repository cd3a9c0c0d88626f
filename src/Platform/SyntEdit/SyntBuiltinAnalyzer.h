#pragma once

#include "Platform/SyntEdit/SyntAnalyzer.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <set>
#include <vector>

// An analyzer over one of the toolkit's own lexers (C++, HTML, ...): its formats are the
// lexer's styles, named by their descriptions; the identifier tokens are the text of a set of
// styles; the syntax ranges are the fold ranges.
class TSyntBuiltinAnalyzer : public TSyntAnalyzer
{
public:
    using TFactory = std::function<QsciLexer*(TSyntAnalyzer* analyzer, QObject* parent)>;

    // Makes a lexer of class L that leads back to its analyzer.
    template <class L> static TFactory FactoryOf();

    TSyntBuiltinAnalyzer(QString lexerName, QStringList extensions, TFactory factory,
                         std::set<int> identifierStyles);

    // The style number of each format, in format order.
    const std::vector<int>& FormatStyles() const { return fStyles; }

    QsciLexer* CreateLexer(QObject* parent) override;
    void ApplyFormats() override;
    bool IdentifierTokens(TSyntMemo& memo, QStringList& list) override;
    TSyntIdentifierLister IdentifierLister(TSyntMemo& memo) override;
    bool EnclosingRange(TSyntMemo& memo, long start, long end, long& rangeStart,
                        long& rangeEnd) override;
    bool RuleRangeAt(TSyntMemo& memo, const TSyntBlockRule& rule, long pos, long& rangeStart,
                     long& rangeEnd) override;

private:
    void ApplyFormatsTo(QsciLexer& lexer) const;

    TFactory fFactory;
    std::set<int> fIdentifierStyles;
    std::vector<int> fStyles;
    std::vector<QPointer<QsciLexer>> fLexers;
};

namespace SyntBuiltinDetail {

template <class L> class TLinkedLexer : public L, public ISyntLexerLink
{
public:
    TLinkedLexer(TSyntAnalyzer* analyzer, QObject* parent) : L(parent), fAnalyzer(analyzer) {}
    TSyntAnalyzer* Analyzer() const override { return fAnalyzer; }

private:
    TSyntAnalyzer* fAnalyzer;
};

} // namespace SyntBuiltinDetail

template <class L> TSyntBuiltinAnalyzer::TFactory TSyntBuiltinAnalyzer::FactoryOf()
{
    return [](TSyntAnalyzer* analyzer, QObject* parent) -> QsciLexer* {
        return new SyntBuiltinDetail::TLinkedLexer<L>(analyzer, parent);
    };
}
