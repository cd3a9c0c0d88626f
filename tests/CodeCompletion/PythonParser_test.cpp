/*
 * Feeds small Python sources to TPythonParser and checks the tree of scopes and names it returns.
 * In the table-driven tests a source passes through Parse, is flattened by Describe into "path
 * kind line" strings, and is compared as a whole with the expected list, so a missing, extra or
 * misplaced entry fails the case. The other tests fetch single entries with Find and check texts,
 * positions, ownership, thread affinity and the view that scripts get through Qt properties. The
 * returned module is owned by the test and stays usable after its parser is gone.
 */
#include "CodeCompletion/PythonParser.h"

#include <QStringList>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

// Must stand in the global namespace: googletest finds PrintTo by argument-dependent lookup in the
// namespace of QString, and that lookup would not see a function inside the unnamed namespace
// below. Without it a failed comparison would not show the strings as readable text.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The parser is local, so the result has to outlive it. ResultNameSpace hands over a pointer that
// the caller must delete, which the unique_ptr takes care of. With the default file name the
// module is called "m".
std::unique_ptr<TModuleNameSpace> Parse(const QString& text,
                                        const QString& fileName = QStringLiteral("/src/m.py"))
{
    TPythonParser parser;
    parser.GenerateNameSpace(text, fileName);
    return std::unique_ptr<TModuleNameSpace>(parser.ResultNameSpace());
}

const char* KindName(TPythonEntityKind kind)
{
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added later without a name here.
    switch (kind) {
    case etnDummy:
        return "dummy";
    case etnMethodParam:
        return "param";
    case etnVariable:
        return "var";
    case etnClassAttribute:
        return "attr";
    case etnInstanceAttr:
        return "iattr";
    case etnImport:
        return "import";
    case etsMethod:
        return "def";
    case etsClass:
        return "class";
    case etsModule:
        return "module";
    }
    // Reached only by a value that matches none of the labels above.
    return "?";
}

// Every entry of the outline as "path kind line", in declaration order.
void Describe(const TPythonNameSpace* scope, const QString& prefix, QStringList& out)
{
    // Walks depth first, so the content of a scope comes right after the scope and before its next
    // sibling. An attribute set through self belongs to the class and is added while the method
    // body is read: for a class A with n, f and self.v in f, the order is A.n, A.f, the names in
    // A.f, then A.v.
    for (const TPythonEntity* entry : scope->Names().Entries()) {
        const QString path = prefix + entry->Name;
        out << QStringLiteral("%1 %2 %3").arg(path, KindName(entry->Kind)).arg(entry->LineNo);
        // Relies on the order of the enum: the kinds from etsMethod upwards belong to namespaces,
        // which is what makes the static_cast valid. A new kind for a plain name has to be placed
        // below etsMethod.
        if (entry->Kind >= etsMethod)
            Describe(static_cast<const TPythonNameSpace*>(entry), path + u'.', out);
    }
}

// Returns plain strings, so the module can be freed on return. Worker threads call this too; it
// touches nothing but its argument and its own locals.
QStringList Outline(const QString& text)
{
    const auto module = Parse(text);
    QStringList out;
    Describe(module.get(), QString(), out);
    // Each parse error adds one "error" string at the end. An expected list without it therefore
    // also demands that the source parses without errors.
    for (int i = 0; i < module->ErrorList().Count(); ++i)
        out << QStringLiteral("error");
    return out;
}

QStringList Lines(const char* text)
{
    // Empty parts are skipped so that "" becomes an empty list, which equals the outline of a
    // source without entries. Otherwise it would become a list holding one empty string.
    return QString::fromUtf8(text).split(u'|', Qt::SkipEmptyParts);
}

// Gives nullptr both for an unknown name and for an entry of another type, for example when a
// class is asked for and the name is an import. Tests that go on to use the result check it first
// where a null would end in a crash instead of a failure.
template <typename T> T* Find(TPythonNameSpace* scope, const char* name)
{
    const int index = scope->Names().FindIndexByName(QString::fromUtf8(name));
    return index < 0 ? nullptr : dynamic_cast<T*>(scope->Names()[index]);
}

struct TOutlineCase
{
    // Shown by the trace when the case fails; it has no part in the comparison.
    const char* Name;
    const char* Source;
    const char* Entries; // "path kind line" separated by "|"
};

void CheckOutlines(const std::vector<TOutlineCase>& cases)
{
    for (const TOutlineCase& c : cases) {
        // Names the case in the failure output. The check below is an EXPECT, so one failing case
        // does not keep the later ones from running.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Outline(QString::fromUtf8(c.Source)), Lines(c.Entries));
    }
}

TEST(PythonParser, OutlinesScopesNamesAndImports)
{
    // Instance attributes follow the actual first parameter: with def f(me), me.x is recorded and
    // self.y is not. A plain import is named by its alias, so "import os.path as p" gives p, while
    // a from-import is named by module and original name, so "from m import a as b" gives m.a.
    CheckOutlines({
        {"variables and a reassignment", "x = 1\ny = 2\nx = 3\n", "x var 3|y var 2"},
        {"class with attributes and methods",
         "class A(B):\n    n = 0\n    def f(self, a):\n        self.v = a\n        t = 1\n",
         "A class 1|A.n attr 2|A.f def 3|A.f.self param 3|A.f.a param 3|A.f.t var 5|"
         "A.v iattr 4"},
        {"any first parameter name",
         "class A:\n    def f(me):\n        me.x = 1\n        self.y = 2\n",
         "A class 1|A.f def 2|A.f.me param 2|A.x iattr 3"},
        {"nested functions and a dedent to the module",
         "def f():\n    def g():\n        pass\n    y = 1\nz = 2\n",
         "f def 1|f.g def 2|f.y var 4|z var 5"},
        {"one-line function", "def f(): pass\nx = 1\n", "f def 1|x var 2"},
        {"alias import in a function", "def f():\n    import os.path as p\nx = 1\n",
         "f def 1|f.p import 2|x var 3"},
        {"imports", "import os.path as p, sys\nfrom m import a as b, c\nfrom m import *\n",
         "p import 1|sys import 1|m.a import 2|m.c import 2|m.* import 3"},
        {"a parameter reassigned becomes a variable", "def f(a):\n    a = 2\n",
         "f def 1|f.a var 2"},
        {"only a comment", "# nothing here\n", ""},
        {"defaults, star parameters and keyword-only parameters",
         "def f(a, b=[1], *args, c=2, **kw): pass\n",
         "f def 1|f.a param 1|f.b param 1|f.args param 1|f.c param 1|f.kw param 1"},
        {"an assignment to a scope's name keeps the scope", "def f(): pass\nf = 1\n",
         "f def 1|f var 2"},
    });
}

// Covers syntax where a colon, an equals sign or a bracket could be mistaken for a declaration,
// and unfinished code that must still parse without an error, such as a def with no body or a
// class without its colon.
TEST(PythonParser, OutlinesPython3)
{
    CheckOutlines({
        {"former keywords as names",
         "class A:\n    def print(self):\n        self.exec = 1\nprint = 2\n",
         "A class 1|A.print def 2|A.print.self param 2|A.exec iattr 3|print var 4"},
        {"return annotation",
         "class A:\n    def f(self) -> Dict[str, int]:\n        self.x = 1\n        y = 2\n",
         "A class 1|A.f def 2|A.f.self param 2|A.f.y var 4|A.x iattr 3"},
        {"annotated assignments",
         "x: int = 5\nz: str\nclass A:\n    n: int = 0\n    def f(self):\n"
         "        self.y: int = 0\n        self.w: str\n",
         "x var 1|z var 2|A class 3|A.n attr 4|A.f def 5|A.f.self param 5|A.y iattr 6|"
         "A.w iattr 7"},
        {"a condition is no annotation", "if x: y = 1\nwhile a: b = 2\n", ""},
        {"relative imports",
         "from . import x\nfrom .m import y\nfrom ..pkg.sub import z\nfrom ... import w\n",
         ".x import 1|.m.y import 2|..pkg.sub.z import 3|...w import 4"},
        {"bracketed import list", "from m import (a,\n    b as c)\n", "m.a import 1|m.b import 2"},
        {"import on a last line without a line break", "import os", "os import 1"},
        {"dedent closes every deeper scope",
         "def f():\n    if x:\n        def g():\n            pass\n        b = 2\nc = 3\n",
         "f def 1|f.g def 3|f.b var 5|c var 6"},
        {"try and except fallbacks",
         "try:\n    import json\nexcept ImportError:\n    def loads(s):\n        return s\n"
         "def other(): pass\n",
         "json import 2|loads def 4|loads.s param 4|other def 6"},
        {"empty body while typing", "def f():\nx = 1\nclass A\ny = 2\n",
         "f def 1|x var 2|A class 3|y var 4"},
        {"ellipsis in brackets", "x = f(...)\ndef g(): pass\n", "x var 1|g def 2"},
        {"backslash continuation", "def f():\n    x = 1 + \\\n2\n    y = 3\nz = 4\n",
         "f def 1|f.x var 2|f.y var 4|z var 5"},
        {"keyword arguments on continuation lines are no variables",
         "f(a,\n  b=1)\n@dec(\n    flag=True)\ndef g(): pass\n", "g def 5"},
        {"class keyword arguments are no bases", "class A(B, metaclass=M): pass\n", "A class 1"},
        {"body on the header line", "class A: x = 1\ndef f(self): self.y = 2\n",
         "A class 1|A.x attr 1|f def 2|f.self param 2"},
        {"statements after a semicolon", "a = 1; b = 2\n", "a var 1|b var 1"},
        {"async definitions and decorators",
         "@decorator\nasync def f():\n    await g()\nclass C:\n    @property\n"
         "    async def h(self): pass\n",
         "f def 2|C class 4|C.h def 6|C.h.self param 6"},
        {"walrus is no assignment", "if (n := 10) > 5:\n    pass\n", ""},
        {"match statement", "match x:\n    case 1:\n        y = 1\n", "y var 3"},
        {"non-ASCII names", "def été2(a):\n    pass\nclass Ça: pass\n",
         "été2 def 1|été2.a param 1|Ça class 3"},
    });
}

// Widths and joined lines as Python's tokenizer reads them, so that bodies nest as ast says.
TEST(PythonParser, NestsBodiesAsPythonReadsIndentationAndJoinedHeaders)
{
    CheckOutlines({
        {"a tab after blanks reaches the next multiple of eight",
         "class A:\n  \tdef f(self):\n         x = 1\n",
         "A class 1|A.f def 2|A.f.self param 2|A.f.x var 3"},
        {"a form feed in the indentation starts the width again",
         "class A:\n    def f(self):\n        pass\n    \f    def g(self): pass\n",
         "A class 1|A.f def 2|A.f.self param 2|A.g def 4|A.g.self param 4"},
        {"return annotation on a joined line", "def f(a) \\\n        -> int:\n    x = 1\ny = 2\n",
         "f def 1|f.a param 1|f.x var 3|y var 4"},
        {"return annotation joined after the arrow",
         "def f(a) -> \\\n        int:\n    x = 1\ny = 2\n",
         "f def 1|f.a param 1|f.x var 3|y var 4"},
        {"name joined to def", "def \\\nf(a):\n    x = 1\ny = 2\n",
         "f def 2|f.a param 2|f.x var 3|y var 4"},
        {"parameters joined to the name", "def f \\\n(a):\n    x = 1\ny = 2\n",
         "f def 1|f.a param 2|f.x var 3|y var 4"},
        {"class colon on a joined line", "class A(B) \\\n    : pass\nx = 1\n", "A class 1|x var 3"},
        {"class bases on a joined line", "class A \\\n    (B): pass\nx = 1\n", "A class 1|x var 3"},
        {"method header joined inside a class",
         "class A:\n    def f(self) \\\n            -> None:\n        self.v = 1\n    w = 2\n",
         "A class 1|A.f def 2|A.f.self param 2|A.v iattr 4|A.w attr 5"},
    });
}

TEST(PythonParser, RecordsDeclarationsAndBases)
{
    // One source for all the recorded texts: docstrings of the three scope kinds, values that run
    // over a line break, a dotted base, a keyword argument in the class header and the various
    // parameter forms.
    const auto module = Parse(QStringLiteral("\"\"\"Module doc.\"\"\"\n"
                                             "__all__ = ['a',\n           'b']\n"
                                             "x = f(1,\n      2)\n"
                                             "class A(B, mod.C, metaclass=M):\n"
                                             "    r'''Class doc.'''\n"
                                             "    def f(self, a, b=[1], *args, **kw):\n"
                                             "        \"\"\"Method doc.\"\"\"\n"
                                             "        self.v = a + 1\n"));
    EXPECT_EQ(module->DocString(), QStringLiteral("\"\"\"Module doc.\"\"\""));
    // Texts are put together from tokens, so blanks and line breaks between them are gone. The
    // list for __all__ is followed into its second line, while the value of x below ends with the
    // first line of its call.
    EXPECT_EQ(Find<TPythonName>(module.get(), "__all__")->DeclAST()->AsString,
              QStringLiteral("['a','b']"));
    EXPECT_EQ(Find<TPythonName>(module.get(), "x")->DeclAST()->AsString, QStringLiteral("f(1,"));

    auto* a = Find<TClassNameSpace>(module.get(), "A");
    ASSERT_NE(a, nullptr);
    // From a dotted base only the leading name is listed, and metaclass=M is left out because it
    // is a keyword argument. DeclLine below keeps the whole content of the brackets.
    EXPECT_EQ(a->Bases(), QStringList({"B", "mod"}));
    EXPECT_EQ(a->DeclLine, QStringLiteral("B,mod.C,metaclass=M"));
    EXPECT_EQ(a->DocString(), QStringLiteral("'''Class doc.'''"));

    auto* f = Find<TMethodNameSpace>(a, "f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->DeclLine, QStringLiteral("self,a,b=[1],*args,**kw"));
    EXPECT_EQ(f->DocString(), QStringLiteral("\"\"\"Method doc.\"\"\""));
    ASSERT_NE(f->InstanceIdentifier(), nullptr);
    // Compares pointers: the instance identifier is the entry of the first parameter itself, not a
    // copy, so a change to one is seen through the other.
    EXPECT_EQ(f->InstanceIdentifier(), f->Names()[0]);
    EXPECT_EQ(f->InstanceIdentifier()->Name, QStringLiteral("self"));
    // Looked up in the class, since self.v belongs to A although it is assigned inside f.
    EXPECT_EQ(Find<TPythonName>(a, "v")->DeclAST()->AsString, QStringLiteral("a+1"));

    // A comment line first: no module docstring.
    EXPECT_EQ(Parse(QStringLiteral("# c\n\"\"\"Doc.\"\"\"\n"))->DocString(), QString());
    // A function outside a class has no instance identifier.
    auto plain = Parse(QStringLiteral("def g(self): pass\n"));
    EXPECT_EQ(Find<TMethodNameSpace>(plain.get(), "g")->InstanceIdentifier(), nullptr);
}

// Docstrings are kept in another encoding than the text: every character must come back.
TEST(PythonParser, DocStringsKeepEveryCharacter)
{
    // The second text mixes characters that need two, three and four bytes in UTF-8. U+1D11E also
    // takes two QChars, so a conversion that works on single units would damage it.
    const QString cases[] = {
        QStringLiteral("'plain'"),
        QString::fromUtf8("\"\"\"Gr\u00f6\u00dfe \u2713 \U0001D11E \u65e5\u672c\"\"\""),
        QStringLiteral("r'''\\d+\\n'''"),
    };
    for (const QString& doc : cases) {
        SCOPED_TRACE(doc.toStdString());
        // Puts the same docstring into a module, a class and a method, the last one on the header
        // line, so each kind of scope is checked with each text.
        auto module = Parse(doc + QStringLiteral("\nclass A:\n    ") + doc +
                            QStringLiteral("\n    def f(self): ") + doc + u'\n');
        // A prefix is not part of the docstring's token.
        const QString text = doc.startsWith(u'r') ? doc.mid(1) : doc;
        auto* a = Find<TClassNameSpace>(module.get(), "A");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(module->DocString(), text);
        EXPECT_EQ(a->DocString(), text);
        EXPECT_EQ(Find<TMethodNameSpace>(a, "f")->DocString(), text);
        EXPECT_EQ(a->property("DocString").toString(), text);
    }
    auto module = Parse(QStringLiteral("x = 1\n"));
    // setProperty returns true only for a declared property that can be written. For an unknown
    // name it would add a dynamic property and return false, and DocString() would not change.
    EXPECT_TRUE(module->setProperty("DocString", QString::fromUtf8("\u00e9t\u00e9")));
    EXPECT_EQ(module->DocString(), QString::fromUtf8("\u00e9t\u00e9"));
}

TEST(PythonParser, RecordsImportParts)
{
    const auto module =
        Parse(QStringLiteral("import os.path as p\nfrom .pkg import a as b\nfrom m import *\n"));
    const QList<TPythonImport*>& imports = module->ImportList();
    ASSERT_EQ(imports.size(), 3);
    // Column is where the last name of the import stands, counted from one, and that is the alias
    // if there is one: in "import os.path as p" the p is the 19th character, in "from .pkg import
    // a as b" the b is the 23rd.
    struct
    {
        QString Name, ImportPart, AsPart, FromPart;
        int Column;
    } const expected[] = {
        {"p", "os.path", "p", "", 19},
        {".pkg.a", "a", "b", ".pkg", 23},
        {"m.*", "*", "", "m", 15},
    };
    // The bound is safe to index because the ASSERT above has already stopped the test if there
    // are not three imports.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(imports[i]->Name, expected[i].Name);
        EXPECT_EQ(imports[i]->ImportPart, expected[i].ImportPart);
        EXPECT_EQ(imports[i]->AsPart, expected[i].AsPart);
        EXPECT_EQ(imports[i]->FromPart, expected[i].FromPart);
        EXPECT_EQ(imports[i]->OffSet, expected[i].Column);
        EXPECT_EQ(imports[i]->Parent, module.get());
    }
}

TEST(PythonParser, KeepsAPartialOutlineWithOneErrorOnBrokenInput)
{
    const auto module = Parse(QStringLiteral("class A:\n    pass\ndef f:\n    x = 1\n"));
    ASSERT_EQ(module->ErrorList().Count(), 1);
    const TParseError* error = module->ErrorList()[0];
    EXPECT_EQ(error->Message.toStdString(), "expected '('\r\nLine: 3  Offset: 6\r\n");
    EXPECT_EQ(error->X, 0);
    EXPECT_EQ(error->Y, 0);
    EXPECT_NE(Find<TClassNameSpace>(module.get(), "A"), nullptr);

    // Scopes only for what precedes the failure; tokens after it have no scope.
    QString text;
    // Nine complete one-line functions precede the broken one. The scope of "broken" exists before
    // its missing bracket is noticed, so the count is 9 + 1 = 10, and "after" is never reached.
    for (int i = 1; i < 10; ++i)
        text += QStringLiteral("def f%1(): pass\n").arg(i);
    text += QStringLiteral("def broken\ndef after(): pass\n");
    const auto partial = Parse(text);
    EXPECT_EQ(partial->ErrorList().Count(), 1);
    EXPECT_EQ(partial->SubNamespaces().Count(), 10);
    EXPECT_EQ(partial->SubNamespaces().FindByName(QStringLiteral("after")), nullptr);
    EXPECT_EQ(partial->GetNameSpacebyXY_Simple(9), partial.get());
}

// A text that ends inside a header's brackets is a syntax error at the bracket left open, never
// a read past the tokens.
TEST(PythonParser, NamesTheBracketLeftOpenAtTheEnd)
{
    // Offsets count from one, and the innermost open bracket is the one named: in "def f(a, b=[1,"
    // both brackets are open, and the square one at column 12 is reported. Pairs that were closed,
    // like (1, 2), do not matter. "def f" has no bracket to name, so it reports the missing one,
    // at the position after its only line.
    const struct
    {
        const char* Source;
        const char* Message;
    } cases[] = {
        {"def f(x:\n    y = 1\n", "'(' was never closed\r\nLine: 1  Offset: 6\r\n"},
        {"import os\nclass A(Base,\n    metaclass=M\n",
         "'(' was never closed\r\nLine: 2  Offset: 8\r\n"},
        {"def f(a, b=[1,\n  2", "'[' was never closed\r\nLine: 1  Offset: 12\r\n"},
        {"def f(a=(1, 2), b={\n", "'{' was never closed\r\nLine: 1  Offset: 19\r\n"},
        {"def f", "expected '('\r\nLine: 2  Offset: 0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        const auto module = Parse(QString::fromUtf8(c.Source));
        ASSERT_EQ(module->ErrorList().Count(), 1);
        EXPECT_EQ(module->ErrorList()[0]->Message.toStdString(), c.Message);
    }
    // What came before the open bracket stays in the outline.
    const auto module = Parse(QStringLiteral("import os\nclass A(Base,\n"));
    EXPECT_EQ(module->ImportList().size(), 1);
}

TEST(PythonParser, AnswersTheScopeOfAPosition)
{
    const auto module = Parse(QStringLiteral("class A:\n"
                                             "    def f(self):\n"
                                             "        x = 1\n"
                                             "\n"
                                             "y = 2\n"));
    auto* a = Find<TClassNameSpace>(module.get(), "A");
    auto* f = Find<TMethodNameSpace>(a, "f");
    // The simple form takes a line, counted from one, and ignores columns. A line past the end of
    // the text, like 50, belongs to the module here.
    EXPECT_EQ(module->GetNameSpacebyXY_Simple(1), a);
    EXPECT_EQ(module->GetNameSpacebyXY_Simple(2), f);
    EXPECT_EQ(module->GetNameSpacebyXY_Simple(3), f);
    EXPECT_EQ(module->GetNameSpacebyXY_Simple(5), module.get());
    EXPECT_EQ(module->GetNameSpacebyXY_Simple(50), module.get());
    EXPECT_EQ(module->GetNameSpacebyXY(10, 3), f);
    EXPECT_EQ(module->GetNameSpacebyXY(1, 3), module.get());
    // In an empty line: the scope whose body starts at that column.
    EXPECT_EQ(module->GetNameSpacebyXY(5, 4), a);
    EXPECT_EQ(module->GetNameSpacebyXY(9, 4), f);
    EXPECT_EQ(module->GetNameSpacebyXY(2, 3), f);
    // Columns start at 1, so 0 is refused with an exception rather than answered with some scope.
    EXPECT_THROW(module->GetNameSpacebyXY(0, 3), Exception);
}

TEST(PythonParser, NamesTheModuleAfterItsFile)
{
    // An empty text still gives a module. Its name is the file name up to the first dot, so
    // pkg.mod.py becomes "pkg" and not "pkg.mod".
    const auto module = Parse(QString(), QStringLiteral("/home/u/pkg.mod.py"));
    EXPECT_EQ(module->Name, QStringLiteral("pkg"));
    EXPECT_EQ(module->FileName(), QStringLiteral("/home/u/pkg.mod.py"));
    EXPECT_EQ(module->Kind, etsModule);
    EXPECT_EQ(module->Indent(), 0);
    module->SetFileName(QStringLiteral("/other/Tool.PY"));
    EXPECT_EQ(module->Name, QStringLiteral("Tool"));
    // An empty file name is ignored: the path set before stays in place.
    module->SetFileName(QString());
    EXPECT_EQ(module->FileName(), QStringLiteral("/other/Tool.PY"));
    EXPECT_EQ(ModuleOf(module.get()), module.get());
}

TEST(PythonParser, FiltersEntriesByKindOnce)
{
    // The class ends up with eight names: a, os, f, b, g, N, h and plain. The b comes from self.b
    // inside f and counts as an attribute of the class. The four scopes among them are f, g, N and
    // h.
    auto module = Parse(QStringLiteral("class A:\n"
                                       "    a = 1\n"
                                       "    import os\n"
                                       "    def f(self): self.b = 2\n"
                                       "    def g(self): pass\n"
                                       "    class N: pass\n"
                                       "    def h(self): pass\n"
                                       "    plain = a\n"));
    auto* a = Find<TClassNameSpace>(module.get(), "A");
    EXPECT_EQ(a->AttributeList().size(), 3); // a, b, plain
    EXPECT_EQ(a->MethodList().size(), 3);
    EXPECT_EQ(a->ClassList().size(), 1);
    EXPECT_EQ(a->ImportList().size(), 1);
    EXPECT_EQ(a->SubNamespaces().Count(), 4);
    EXPECT_EQ(a->Names().Count(), 8);
    EXPECT_TRUE(IsClassMethod(a->MethodList()[0]));
    EXPECT_FALSE(IsClassMethod(a));
    EXPECT_EQ(ModuleOf(a->MethodList()[0]), module.get());

    // Computed once: scopes added later do not show.
    new TClassNameSpace(a, QStringLiteral("Late"), 99, 1);
    EXPECT_EQ(a->ClassList().size(), 1);
    EXPECT_EQ(a->SubNamespaces().Count(), 5);

    // A scope also offers a plain name object for itself. It has the name and the parent of the
    // scope but its own kind, etnDummy, so it can be told apart from real entries.
    TPythonName* asName = a->AsName();
    EXPECT_EQ(asName->Name, QStringLiteral("A"));
    EXPECT_EQ(asName->Kind, etnDummy);
    EXPECT_EQ(asName->Parent, module.get());
}

TEST(PythonParser, FreesEveryObjectOfTheOutlineOnce)
{
    auto module = Parse(QStringLiteral("import os\nclass A:\n    x: int = 1\n"
                                       "    def f(self, a):\n        self.y = a\n"));
    std::vector<QObject*> objects;
    // Visits the tree with a stack of its own instead of recursion, and collects scopes, their
    // name objects, entries and declarations before anything is freed.
    std::vector<const TPythonNameSpace*> scopes{module.get()};
    while (!scopes.empty()) {
        const TPythonNameSpace* scope = scopes.back();
        scopes.pop_back();
        objects.push_back(const_cast<TPythonNameSpace*>(scope));
        objects.push_back(scope->AsName());
        for (TPythonEntity* e : scope->Names().Entries()) {
            if (e->Kind >= etsMethod) {
                scopes.push_back(static_cast<TPythonNameSpace*>(e));
            } else {
                objects.push_back(e);
                // Names without a value, such as parameters and imports, have no declaration
                // object, so null is skipped.
                if (auto* decl = static_cast<TPythonName*>(e)->DeclAST())
                    objects.push_back(decl);
            }
        }
    }
    int destroyed = 0;
    // The connections must exist before the module is reset. Afterwards the pointers in the list
    // are dangling, and only its size may be used.
    for (QObject* o : objects)
        QObject::connect(o, &QObject::destroyed, [&destroyed] { ++destroyed; });
    module.reset();
    EXPECT_EQ(destroyed, static_cast<int>(objects.size()));
    // Three scopes with three name objects make 6. The entries os, x, self, a and y make 11, and
    // the declarations of x and y make 13. The fixed number ensures that the walk above really
    // found them.
    EXPECT_EQ(objects.size(), 13u);
}

// The module outlives the text it was parsed from: no string of the outline may view it.
TEST(PythonParser, OwnsEveryTextOfTheOutline)
{
    const QString text = QStringLiteral("\"\"\"Doc.\"\"\"\nimport os.path as p\nfrom m import a\n"
                                        "x = f(1)\nclass A(B):\n    'Class doc.'\n"
                                        "    def g(self, c=2):\n        'Doc.'\n"
                                        "        self.v = c\n");
    TPythonParser parser;
    // Has to be set before the parse; TakeTokens below then hands over the token list together
    // with the text it holds.
    parser.SetKeepTokens(true);
    parser.GenerateNameSpace(text, QStringLiteral("/src/m.py"));
    const std::unique_ptr<TModuleNameSpace> module(parser.ResultNameSpace());
    // The text the tokens view, freed with them unless kept.
    const std::unique_ptr<TTokenList> tokens = parser.TakeTokens();
    ASSERT_NE(tokens, nullptr);
    // Marks the buffer of the kept text. A string of the outline whose data lies between these two
    // pointers would be a view into it and would dangle once the tokens are freed.
    const QChar* begin = tokens->Text().constData();
    const QChar* end = begin + tokens->Text().size();
    QStringList strings;
    std::vector<TPythonNameSpace*> scopes{module.get()};
    while (!scopes.empty()) {
        TPythonNameSpace* scope = scopes.back();
        scopes.pop_back();
        strings << scope->Name << scope->DocString();
        if (auto* c = qobject_cast<TClassNameSpace*>(scope))
            strings << c->DeclLine << c->Bases();
        if (auto* m = qobject_cast<TMethodNameSpace*>(scope))
            strings << m->DeclLine;
        for (TPythonEntity* e : scope->Names().Entries()) {
            // A scope is only pushed here; its name and texts are collected when it is taken off
            // the stack.
            if (e->Kind >= etsMethod) {
                scopes.push_back(static_cast<TPythonNameSpace*>(e));
                continue;
            }
            strings << e->Name;
            if (auto* decl = static_cast<TPythonName*>(e)->DeclAST())
                strings << decl->AsString;
            if (auto* import = qobject_cast<TPythonImport*>(e))
                strings << import->ImportPart << import->AsPart << import->FromPart;
        }
    }
    // Makes sure that the walk collected a fair number of strings, since the loop below would pass
    // on an empty list.
    EXPECT_GE(strings.size(), 20);
    for (const QString& s : strings) {
        SCOPED_TRACE(s.toStdString());
        // Empty strings are let through because they have no characters that could dangle.
        EXPECT_FALSE(!s.isEmpty() && s.constData() >= begin && s.constData() < end);
    }
}

TEST(PythonParser, MovesAWholeOutlineToAnotherThread)
{
    auto module = Parse(QStringLiteral("class A:\n    def f(self): self.x = 1\n"));
    // The thread is never started. Only the affinity of the objects is compared, so no event loop
    // is needed.
    QThread target;
    module->MoveToThread(&target);
    auto* a = Find<TClassNameSpace>(module.get(), "A");
    // Checks one object on each level, from the module down to the declaration of an attribute,
    // because moving just the top object would leave the deeper ones on the old thread.
    EXPECT_EQ(module->thread(), &target);
    EXPECT_EQ(a->thread(), &target);
    EXPECT_EQ(Find<TPythonName>(a, "x")->thread(), &target);
    EXPECT_EQ(Find<TPythonName>(a, "x")->DeclAST()->thread(), &target);
}

// Outlines are parsed on worker threads and then moved: entries and declarations read on the
// worker move with the outline, and those first read after the move are made on its new thread.
TEST(PythonParser, EntriesBelongToTheThreadOfTheirOutline)
{
    QThread* const here = QThread::currentThread();
    std::unique_ptr<TModuleNameSpace> module;
    // The move has to happen inside the worker: Qt lets an object be pushed to another thread only
    // from the thread it lives on. A failed ASSERT in here leaves just the lambda, not the test.
    std::thread worker([&] {
        module = Parse(QStringLiteral("a = 1\nclass C:\n    b = [2]\n"));
        // Creates the declaration of a on the worker. Nothing reads C or b there, so those two
        // show the case of a first read after the move.
        ASSERT_NE(Find<TPythonName>(module.get(), "a")->DeclAST(), nullptr);
        module->MoveToThread(here);
    });
    // Joining also makes the worker's writes to module visible here, so it must come before the
    // first use.
    worker.join();
    ASSERT_NE(module, nullptr);
    auto* a = Find<TPythonName>(module.get(), "a");
    auto* c = Find<TClassNameSpace>(module.get(), "C");
    ASSERT_NE(c, nullptr);
    auto* b = Find<TPythonName>(c, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->thread(), here);
    EXPECT_EQ(a->DeclAST()->thread(), here);
    EXPECT_EQ(a->DeclAST()->AsString, QStringLiteral("1"));
    EXPECT_EQ(b->thread(), here);
    EXPECT_EQ(b->Parent, c);
    EXPECT_EQ(b->DeclAST()->thread(), here);
    EXPECT_EQ(b->DeclAST()->AsString, QStringLiteral("[2]"));
}

// A name declared again changes its first entry, whether the scope finds it by a search or by
// its index (past 16 entries), and whatever kind of entry it is.
TEST(PythonParser, ADeclarationAgainChangesTheFirstEntry)
{
    // Twenty names put the scope past the 16 entries from which it uses an index; the run with an
    // empty prefix covers the plain search.
    QString many;
    for (int i = 0; i < 20; ++i)
        many += QStringLiteral("v%1 = %1\n").arg(i);
    for (const QString& prefix : {QString(), many}) {
        // Each prefix line declares one name, so this is both the line offset and the number of
        // names already there: 0 or 20.
        const int base = prefix.count(u'\n');
        SCOPED_TRACE(base);
        auto module = Parse(prefix + QStringLiteral("import os\nx: int\nos = path()\n"
                                                    "x = 2\ndef f(a):\n    a = a + 1\n"));
        // The object is still an import and keeps its ImportPart, although its kind is now
        // variable and its line and declaration come from os = path(). Code that meets etnVariable
        // therefore cannot conclude that the entry is no import.
        auto* os = Find<TPythonImport>(module.get(), "os");
        ASSERT_NE(os, nullptr);
        EXPECT_EQ(os->Kind, etnVariable);
        EXPECT_EQ(os->LineNo, static_cast<quint32>(base + 3));
        EXPECT_EQ(os->ImportPart, QStringLiteral("os"));
        EXPECT_EQ(os->DeclText(), QStringLiteral("path()"));
        auto* x = Find<TPythonName>(module.get(), "x");
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->LineNo, static_cast<quint32>(base + 4));
        EXPECT_EQ(x->DeclAST()->AsString, QStringLiteral("2"));
        // Five declarations of os, x and f add just three names, since the second os and the
        // second x reuse their entries.
        EXPECT_EQ(module->Names().Count(), base + 3);
        auto* f = Find<TMethodNameSpace>(module.get(), "f");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->Names().Count(), 1);
        EXPECT_EQ(f->Names()[0]->Kind, etnVariable);
        EXPECT_EQ(f->Names()[0]->Parent, f);
        EXPECT_EQ(static_cast<TPythonName*>(f->Names()[0])->DeclText(), QStringLiteral("a+1"));
    }
}

// Scripts walk an outline through its list properties: they get the same entries, made once.
TEST(PythonParser, ScriptsReadTheSameEntriesAsCallers)
{
    auto module = Parse(QStringLiteral("import os\nclass A:\n    n = 0\n"
                                       "    def f(self, k):\n        self.m = k\n"));
    auto* a = Find<TClassNameSpace>(module.get(), "A");
    ASSERT_NE(a, nullptr);
    const QList<QObject*> names = a->property("Names").value<QList<QObject*>>();
    ASSERT_EQ(names.size(), a->Names().Count());
    QStringList seen;
    for (int i = 0; i < names.size(); ++i) {
        // Pointer comparison: the property must hand out the very objects that callers get,
        // otherwise a change made by a script would be lost on the others.
        EXPECT_EQ(names[i], static_cast<QObject*>(a->Names()[i]));
        seen << names[i]->property("Name").toString();
    }
    EXPECT_EQ(seen, QStringList({"n", "f", "m"}));
    // Holds class and instance attributes in the order of Names. The method f between them is
    // filtered out, so the second attribute is names[2].
    const QList<QObject*> attributes = a->property("AttributeList").value<QList<QObject*>>();
    ASSERT_EQ(attributes.size(), 2);
    EXPECT_EQ(attributes[0], names[0]);
    EXPECT_EQ(attributes[1], names[2]);
    auto* f = Find<TMethodNameSpace>(a, "f");
    // value() gives null if the property held another type, so the check below also covers the
    // declared type of the property.
    QObject* self = f->property("InstanceIdentifier").value<TPythonName*>();
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self, static_cast<QObject*>(f->Names()[0]));
    EXPECT_EQ(self->property("Name").toString(), QStringLiteral("self"));
    EXPECT_EQ(self->property("Parent").value<TPythonNameSpace*>(), f);
    EXPECT_EQ(self->property("Kind").toInt(), static_cast<int>(etnMethodParam));
}

// Scripts read the declaration through the property; the object is made once, and what a script
// writes into it is the declaration's text from then on.
TEST(PythonParser, ScriptsReadDeclarationsThroughTheProperty)
{
    auto module = Parse(QStringLiteral("def f(p):\n    v = p + 1\n    w: int\n"));
    auto* f = Find<TMethodNameSpace>(module.get(), "f");
    ASSERT_NE(f, nullptr);
    // A parameter and an annotation without a value declare nothing that could be shown, so both
    // expect null.
    const struct
    {
        const char* name;
        const char* text; // nullptr: no declaration
    } cases[] = {{"v", "p+1"}, {"p", nullptr}, {"w", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* name = Find<TPythonName>(f, c.name);
        ASSERT_NE(name, nullptr);
        // Asked before DeclAST is called for the first time, so the answer cannot depend on the
        // declaration object existing already.
        EXPECT_EQ(name->HasDeclaration(), c.text != nullptr);
        QObject* decl = name->property("DeclAST").value<TDeclAST*>();
        EXPECT_EQ(decl, static_cast<QObject*>(name->DeclAST()));
        if (!c.text) {
            EXPECT_EQ(decl, nullptr);
            continue;
        }
        ASSERT_NE(decl, nullptr);
        EXPECT_EQ(decl->property("AsString").toString(), QString::fromUtf8(c.text));
        // The written text replaces the parsed one for DeclText as well, and the last check shows
        // that reading the property again gives the same object, not a fresh one with the old
        // text.
        decl->setProperty("AsString", QStringLiteral("p+2"));
        EXPECT_EQ(name->DeclText(), QStringLiteral("p+2"));
        EXPECT_EQ(static_cast<QObject*>(name->property("DeclAST").value<TDeclAST*>()), decl);
    }
}

TEST(PythonParser, ParsesInParallelThreadsWithTheSameResults)
{
    // arg replaces each %1 in the text, so class, attribute and instance attribute get the same
    // number and the names differ from class to class.
    QString text;
    for (int i = 0; i < 300; ++i) {
        text += QStringLiteral("class C%1(Base):\n    a%1 = %1\n    def m(self, v):\n"
                               "        self.v%1 = v\n\n")
                    .arg(i);
    }
    // The reference is made before any thread starts, so the 4 * 5 = 20 parallel parses are
    // compared with an undisturbed result.
    const QStringList expected = Outline(text);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int r = 0; r < 5; ++r) {
                // The workers only count differences; the counter is atomic because several of
                // them may raise it at once, and it is checked after the joins.
                if (Outline(text) != expected)
                    ++mismatches;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, 0);
    // Each class gives six entries: the class, a, m, its two parameters and the instance
    // attribute. This shows that the compared lists were not empty.
    EXPECT_EQ(expected.size(), 300 * 6);
}

// A module of short tokens has more of them than the token list first makes room for.
TEST(PythonParser, OutlinesPastTheFirstBlockOfTokens)
{
    QString text = QStringLiteral("items = (");
    // Each round adds two tokens, a name and a comma, so this single line brings 12000 of them
    // ahead of the class.
    for (int i = 0; i < 6000; ++i)
        text += QStringLiteral("a,");
    text += QStringLiteral(")\nclass C(B):\n    def m(self, x):\n        self.y = x\n");
    TPythonParser parser;
    parser.SetKeepTokens(true);
    parser.GenerateNameSpace(text, QStringLiteral("/src/m.py"));
    const std::unique_ptr<TModuleNameSpace> module(parser.ResultNameSpace());
    const std::unique_ptr<TTokenList> tokens = parser.TakeTokens();
    EXPECT_EQ(module->ErrorList().Count(), 0);
    ASSERT_NE(tokens, nullptr);
    EXPECT_GT(tokens->Count(), 12000);
    // Parses the text a second time, without keeping tokens. The class after the long tuple must
    // still come out with its right lines.
    EXPECT_EQ(Outline(text), Lines("items var 1|C class 2|C.m def 3|C.m.self param 3|"
                                   "C.m.x param 3|C.y iattr 4"));
    auto* items = Find<TPythonName>(module.get(), "items");
    ASSERT_NE(items, nullptr);
    ASSERT_NE(items->DeclAST(), nullptr);
    // Two brackets and 6000 times "a,", so 12002 characters: the value is not cut off where the
    // token list had to grow.
    EXPECT_EQ(items->DeclAST()->AsString.size(), 2 + 2 * 6000);
    auto* c = Find<TClassNameSpace>(module.get(), "C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Bases(), QStringList{QStringLiteral("B")});
    auto* m = Find<TMethodNameSpace>(c, "m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->DeclLine, QStringLiteral("self,x"));
    EXPECT_EQ(module->GetNameSpacebyXY_Simple(4), m);
}

TEST(PythonParser, LimitsNesting)
{
    QString text;
    // Indents each function four blanks deeper than the one before, so each def is the body of the
    // previous one.
    for (int i = 0; i < 300; ++i)
        text += QString(i * 4, u' ') + QStringLiteral("def f%1():\n").arg(i);
    text += QString(300 * 4, u' ') + QStringLiteral("pass\n");
    const auto module = Parse(text);
    int depth = 0;
    // Follows the first scope in each scope and counts the steps until one has none inside.
    for (const TPythonNameSpace* s = module.get(); s->SubNamespaces().Count() > 0;
         s = s->SubNamespaces()[0])
        ++depth;
    // The chain ends at 100 of the 300 levels, and the check below shows that going past the limit
    // is not reported as an error.
    EXPECT_EQ(depth, 100);
    EXPECT_EQ(module->ErrorList().Count(), 0);
}

} // namespace
