#include "CodeCompletion/PythonParser.h"
#include "CodeCompletion/ScopeMap.h"

#include "PythonTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// The scope of a position as a search of the parsed tokens answers it: the module's look-up
// must give the same answer everywhere without the tokens.
TPythonNameSpace* ScopeFromTokens(const TModuleNameSpace& module, const TTokenList& tokens,
                                  int aColumn, int aLine)
{
    int index = 0;
    const bool found = tokens.GetTokenAtXY(aLine, aColumn, index);
    const PToken token = tokens[index];
    TPythonNameSpace* scope = token->ptrNameSpace;
    if (aColumn == -1)
        return scope;
    if (aColumn == 1 && token->nBrackets == 0)
        return const_cast<TModuleNameSpace*>(&module);
    if (found || !scope)
        return scope;
    for (TPythonNameSpace* ns = scope; ns; ns = ns->Parent) {
        if (ns->Indent() + 1 == aColumn)
            return ns;
    }
    return scope;
}

// Every line and column of the text and a little past both ends; returns the number of
// positions that answer differently.
int CompareEverywhere(const QString& text)
{
    TPythonParser parser;
    parser.SetKeepTokens(true);
    parser.GenerateNameSpace(text, QStringLiteral("/src/m.py"));
    const std::unique_ptr<TModuleNameSpace> module(parser.ResultNameSpace());
    const std::unique_ptr<TTokenList> tokens = parser.TakeTokens();
    if (!tokens)
        return -1;
    const QStringList lines = text.split(u'\n');
    int mismatches = 0;
    const auto compare = [&](int column, int line) {
        if (module->GetNameSpacebyXY(column, line) !=
            ScopeFromTokens(*module, *tokens, column, line)) {
            if (++mismatches <= 5)
                ADD_FAILURE() << "column " << column << " line " << line;
        }
    };
    for (int line = -1; line <= lines.size() + 2; ++line)
        compare(-1, line);
    for (int line = 1; line <= lines.size() + 2; ++line) {
        const int width = line <= lines.size() ? static_cast<int>(lines[line - 1].size()) : 0;
        // Past a few hundred columns a sample: a search of a wide line costs its length.
        for (int column = 1; column <= width + 3; column += column < 400 ? 1 : 97)
            compare(column, line);
        // Around the columns' 16 bits, where the tokens' offsets wrap.
        for (int column = 65530; column <= std::min(width + 3, 65545); ++column)
            compare(column, line);
        compare(70000, line);
    }
    EXPECT_EQ(module->GetNameSpacebyXY_Simple(3), module->GetNameSpacebyXY(-1, 3));
    return mismatches;
}

QString ReadText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

void ExpectSameAnswers(const QString& name, const QString& text)
{
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(CompareEverywhere(text), 0);
}

} // namespace

TEST(ScopeMap, AnswersAsTheTokensOfTrickySources)
{
    const char* const sources[] = {
        "class A:\n    def f(self):\n        x = 1\n\ny = 2\n",
        "def f(a,\n      b=(1,\n         2)):\n    '''doc\n    more'''\n    return [a,\n"
        "            b]\n\n\nclass C(B): x = 1\nz = {1: 2,\n     3: 4}\n",
        "x = 1 + \\\n    2\nif x: y = 1\nwhile a: b = 2; c = 3\n",
        "class A:\n  \tdef f(self):\n         x = 1\n\f\ndef g(): pass\n",
        "def f():\n    s = '''a\n  b'''; t = 1\n    return s",
        "(\n)\n)\n]\ndef f(:\n    x = 1\n",
        "def broken\ndef after(): pass\n",
        "",
        "\n\n\n",
        "x",
    };
    for (const char* source : sources)
        ExpectSameAnswers(QString::fromUtf8(source), QString::fromUtf8(source));

    // A line longer than the 16-bit columns of the tokens: they start again from 0, and cover
    // the columns where the enclosing scopes' bodies start.
    QString wide = QStringLiteral("class A:\n    def f(self):\n        x = [");
    for (int i = 0; i < 25000; ++i)
        wide += QStringLiteral("a, ");
    ExpectSameAnswers(QStringLiteral("wide line"),
                      wide + QStringLiteral("]\n        y = 2\nz = 3\n"));
    // A wide header: past its tokens a column answers as the body on the next line. Tokens
    // end on each side of the 16 bits in one of the three.
    for (const char* header : {"def g(", "def gg(", "def ggg("}) {
        QString params = QString::fromUtf8(header);
        for (int i = 0; i < 25000; ++i)
            params += QStringLiteral("a, ");
        ExpectSameAnswers(QString::fromUtf8(header), params + QStringLiteral("):\n    pass\n"));
    }

    // Long stretches without tokens between scopes, some longer than the map's step from one
    // line to the next, and enough runs for several of its checkpoints.
    QString gaps;
    for (int i = 0; i < 150; ++i) {
        gaps += QStringLiteral("def f%1(a):\n    x = (a, '''").arg(i);
        gaps += QString(i % 3 == 0 ? 300 + i : i % 7, u'\n');
        gaps += QStringLiteral("''',\n         a)\n    return x\n\"\"\"");
        gaps += QString(i % 5 == 0 ? 700 : 1, u'\n');
        gaps += QStringLiteral("\"\"\"\n");
    }
    ExpectSameAnswers(QStringLiteral("gaps"), gaps);
}

TEST(ScopeMap, AnswersAsTheTokensOfTheOutlineFixtures)
{
    const QDir corpus(QStringLiteral(VELMOR_SOURCE_ROOT "/tests/fuzz/corpus/python_outline"));
    const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        QFile f(corpus.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ExpectSameAnswers(file, QString::fromUtf8(bytes));
        ExpectSameAnswers(file + QStringLiteral(" (Latin-1)"), QString::fromLatin1(bytes));
    }
}

TEST(ScopeMap, AnswersAsTheTokensOfStandardLibraryModules)
{
    const QString stdlib =
        RunForOutput(MachinePython(),
                     {"-c", "import sysconfig; print(sysconfig.get_paths()['stdlib'])"})
            .trimmed();
    ASSERT_FALSE(stdlib.isEmpty());
    const char* const modules[] = {"argparse.py", "dataclasses.py", "tokenize.py", "textwrap.py",
                                   "email/_header_value_parser.py"};
    for (const char* module : modules) {
        const QString text = ReadText(stdlib + u'/' + QString::fromUtf8(module));
        ASSERT_FALSE(text.isEmpty()) << module;
        ExpectSameAnswers(QString::fromUtf8(module), text);
    }
}

// The map is far smaller than the tokens: a line of code makes a run or two.
TEST(ScopeMap, JoinsTheTokensOfALineInOneScope)
{
    TPythonParser parser;
    parser.SetKeepTokens(true);
    parser.GenerateNameSpace(QStringLiteral("x = f(a, b)\ndef g(c):\n    return [c, 1]\n"),
                             QStringLiteral("/src/m.py"));
    const std::unique_ptr<TModuleNameSpace> module(parser.ResultNameSpace());
    const std::unique_ptr<TTokenList> tokens = parser.TakeTokens();
    TScopeMap map;
    map.Build(*tokens);
    EXPECT_LT(map.RunCount() * 3, tokens->Count());
}
