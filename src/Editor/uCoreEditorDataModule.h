#pragma once
// The editor data module: the lexer definitions and style sets shared by every editor.
#include "Platform/SyntEdit/SyntAnalyzer.h"
#include "Platform/SyntEdit/SyntRuleAnalyzer.h"

#include <QObject>

#include <memory>
#include <vector>

// A user style of the memo (ranges such as error marks paint with it).
struct TSyntUserStyle
{
    QString Name;
    TSyntFormat Format;
    // A wavy line under the text in this colour; clNone for none.
    TColor WavyBottomColor = clNone;
};

class TCoreEditorDataModule : public QObject
{
    Q_OBJECT

public:
    explicit TCoreEditorDataModule(QObject* parent = nullptr);
    ~TCoreEditorDataModule() override;

    // The analyzers of the languages, in the order lookups by extension try them.
    std::unique_ptr<TSyntaxManager> SyntaxManager1;
    // The Python console's lexer, outside the syntax manager.
    std::unique_ptr<TSyntRuleAnalyzer> PythonShellLexer;
    // The output window's lexer: traceback links and bold message lines.
    std::unique_ptr<TSyntRuleAnalyzer> OutputLexer;
    // "error": no font colour, a red wavy bottom border.
    std::vector<TSyntUserStyle> stylesForMiscStuff;
};

extern TCoreEditorDataModule* CoreEditorDataModule;
