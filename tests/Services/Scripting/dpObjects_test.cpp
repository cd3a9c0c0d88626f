// Native views of Python objects, over objects made by real Python code.
#include "EngineTestSupport.h"

#include <QObject>

namespace {

// Each test reaches the Python objects made in SetUp by expression, through View, and checks what
// the native view makes of them.
class Views : public EngineFixture
{
protected:
    // The base part comes first because Exec below already needs the engine.
    void SetUp() override
    {
        EngineFixture::SetUp();
        // number, word and items exist both as attributes of thing and as keys of table, so the
        // two kinds of view can be compared. The doubled backslash leaves the escape for Python to
        // resolve, not the C++ compiler.
        ASSERT_TRUE(engine->Exec("class Thing:\n"
                                 "    number = 42\n"
                                 "    word = 'caf\\u00e9'\n"
                                 "    items = [1, [2, 3], 'x']\n"
                                 "thing = Thing()\n"
                                 "table = {'number': 7, 'word': 'w', 'items': [4], 'obj': thing}\n"
                                 "def plain():\n"
                                 "    return 'called'\n"
                                 "def join(a, b):\n"
                                 "    return '%s-%s' % (a, b)\n"
                                 "def broken():\n"
                                 "    raise ValueError('inside the callback')\n"
                                 "def leave():\n"
                                 "    raise SystemExit(5)\n"));
    }

    // The caller owns the view. The reference from Eval is a temporary that ends with this
    // statement, so the view has to hold one of its own; the last test counts this.
    std::unique_ptr<TdpObject> View(const QString& aExpression)
    {
        return engine->DPO(engine->Eval(aExpression));
    }
};

// The pointer form of dynamic_cast gives null for another class, and for a null view too, so both
// answer false.
bool IsDict(TdpObject* aView)
{
    return dynamic_cast<TdpDict*>(aView) != nullptr;
}

bool IsList(TdpObject* aView)
{
    return dynamic_cast<TdpList*>(aView) != nullptr;
}

} // namespace

// The view class is chosen by kind and not by exact type: OrderedDict and the class made by type()
// are subclasses and still get the dictionary and list views. Text is a sequence but gets neither.
TEST_F(Views, TheViewFitsTheObject)
{
    const struct
    {
        const char* Expression;
        bool Dict;
        bool List;
    } cases[] = {
        {"{}", true, false},      {"__import__('collections').OrderedDict()", true, false},
        {"[1]", false, true},     {"type('L', (list,), {})()", false, true},
        {"'text'", false, false}, {"3", false, false},
        {"plain", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expression);
        auto view = View(c.Expression);
        // A null view would count as neither dictionary nor list and so pass the last three rows;
        // the test has to stop here first.
        ASSERT_TRUE(view);
        EXPECT_EQ(IsDict(view.get()), c.Dict);
        EXPECT_EQ(IsList(view.get()), c.List);
    }
}

TEST_F(Views, AttributesOfAnObject)
{
    auto thing = View("thing");
    EXPECT_EQ(thing->GetInteger("number"), 42);
    EXPECT_EQ(thing->GetString("word"), QString::fromUtf8("café"));
    // An attribute that is not text is converted, so 42 reads as "42". The dictionary view below
    // answers the same question with an empty string.
    EXPECT_EQ(thing->GetString("number"), "42");
    EXPECT_EQ(thing->GetString("missing"), "");
    EXPECT_EQ(thing->GetObject("missing"), nullptr);
    EXPECT_EQ(thing->GetList("missing"), nullptr);
    // A value that is there but of the wrong type throws, while a missing one gives an empty
    // string or null. GetInteger has no such spare value and throws in both cases, with different
    // exceptions.
    EXPECT_THROW(thing->GetInteger("word"), EInvalidCast);
    EXPECT_THROW(thing->GetList("word"), EInvalidCast);
    try {
        thing->GetInteger("missing");
        ADD_FAILURE();
    } catch (const EPythonError& e) {
        EXPECT_EQ(e.Message(), "xxx missing attribute missing");
    }
    auto items = thing->GetList("items");
    ASSERT_TRUE(items);
    EXPECT_EQ(items->Count(), 3);
    EXPECT_EQ(items->GetAsInteger(0), 1);
    // Item 1 is the nested [2, 3], and its item 1 is 3.
    EXPECT_EQ(items->GetList(1)->GetAsInteger(1), 3);
    // Past the end, GetList gives null but GetAsInteger throws; item 2 is 'x', which exists and is
    // no list, so that throws as well.
    EXPECT_EQ(items->GetList(7), nullptr);
    EXPECT_THROW(items->GetList(2), EInvalidCast);
    EXPECT_THROW(items->GetAsInteger(3), EPythonError);

    thing->SetInteger("count", 5);
    // These bytes are one character outside the 16-bit range, two units in a QString, and it must
    // reach Python as a single character.
    thing->SetString("label", QString::fromUtf8("\xF0\x9F\x98\x80!"));
    thing->SetObject("same", thing.get());
    thing->SetObject("nothing", nullptr);
    // The "is" test shows that the object itself was stored and not a copy, and a null view
    // arrives as None.
    EXPECT_EQ(Value("(thing.count, thing.label == '\\U0001F600!', thing.same is thing, "
                    "thing.nothing)"),
              "(5, True, True, None)");
}

TEST_F(Views, ItemsOfADictionary)
{
    auto table = View("table");
    EXPECT_EQ(table->GetInteger("number"), 7);
    EXPECT_EQ(table->GetString("word"), "w");
    // Only str items are text here.
    EXPECT_EQ(table->GetString("number"), "");
    EXPECT_EQ(table->GetString("missing"), "");
    EXPECT_EQ(table->GetObject("missing"), nullptr);
    EXPECT_EQ(table->GetObject("obj")->GetInteger("number"), 42);
    EXPECT_EQ(table->GetList("items")->GetAsInteger(0), 4);
    table->SetString("name", "plugin");
    table->SetInteger("n", -3);
    EXPECT_EQ(Value("(table['name'], table['n'])"), "('plugin', -3)");
    // A dictionary view of something else fails cleanly.
    TdpDict notADict(View("thing")->PyObj());
    // Made by hand, the view skips the choice DPO makes, so the mismatch shows only when an item
    // is read.
    EXPECT_THROW(notADict.GetString("x"), EInvalidCast);
}

TEST_F(Views, TruthAndText)
{
    const struct
    {
        const char* Expression;
        bool True;
    } cases[] = {{"[]", false}, {"'x'", true}, {"0", false}, {"thing", true}, {"None", false}};
    for (const auto& c : cases)
        EXPECT_EQ(View(c.Expression)->IsTrue(), c.True) << c.Expression;
    EXPECT_EQ(View("12")->AsString(), "12");
    EXPECT_EQ(View("'abc'")->AsString(), "abc");
    // Integers and text have a string form here; a float is refused.
    EXPECT_THROW(View("1.5")->AsString(), EPythonError);
}

TEST_F(Views, CallingPythonFromNativeCode)
{
    auto result = View("plain")->Call();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->AsString(), "called");
    EXPECT_EQ(View("join")->Call({7, QStringLiteral("x")})->AsString(), "7-x");
    // An object that cannot be called gives null, the same answer as a callback that raised.
    EXPECT_EQ(View("thing")->Call(), nullptr);
    // join itself could format 1.5, so the refusal comes from turning the native argument into a
    // Python one.
    EXPECT_THROW(View("join")->Call({1.5, 2}), Exception);

    // An error inside the callback is printed and the caller gets nothing; the IDE goes on.
    Output.clear();
    EXPECT_EQ(View("broken")->Call(), nullptr);
    EXPECT_THAT(Output.toStdString(), ::testing::HasSubstr("ValueError: inside the callback"));
    Output.clear();
    EXPECT_EQ(View("leave")->Call(), nullptr);
    // SystemExit would normally end the process; here it is printed with its code like any other
    // error.
    EXPECT_EQ(Output, "SystemExit: 5\n");
    EXPECT_EQ(View("join")->Call({1, 2})->AsString(), "1-2");
}

TEST_F(Views, ViewsKeepTheirObjectAliveAndLetItGo)
{
    Run("import sys\nprobe = object()\n");
    // getrefcount also counts its own argument, so the test compares differences and never relies
    // on the number itself.
    const QString before = Value("sys.getrefcount(probe)");
    {
        auto view = View("probe");
        EXPECT_EQ(Value("sys.getrefcount(probe)").toInt(), before.toInt() + 1);
        // The view holds the object even when Python forgets it.
        Run("del probe");
        EXPECT_TRUE(view->IsTrue());
        // A second view made and dropped at once must give back exactly the reference it took, or
        // the count at the end is off.
        engine->DPO(view->PyObj());
        Run("import __main__");
        TPyRef main = engine->Eval("__import__('__main__')");
        // Binds the name again from the view, so that after the block the global name is the sole
        // holder, as it was at the start.
        engine->DPO(main)->SetObject("probe", view.get());
    }
    EXPECT_EQ(Value("sys.getrefcount(probe)"), before);
    auto join = View("join");
    Run("word = 'x'");
    const QString counts = QStringLiteral("(sys.getrefcount(join), sys.getrefcount(word))");
    const QString beforeCalls = Value(counts);
    // A reference to join lost in each call would add 10000 to its count. CPython shares one
    // object per Latin-1 character, so word is the very object passed as the second argument.
    for (int i = 0; i < 10000; ++i)
        join->Call({i, QStringLiteral("x")});
    EXPECT_EQ(Value(counts), beforeCalls);
}
