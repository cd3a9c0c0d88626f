/*
 * Checks a JSON value type together with its reader, writer and file access. Text is parsed
 * strictly or leniently into a tree of values, the tree is read by member name or index, and it is
 * written back compactly or indented. Most checks compare the compact form, because it shows
 * kinds, order and escapes in one line. Errors arrive as EJSONError with line and column, so the
 * failing cases check the position as well as the words.
 */
#include "Platform/uJson.h"

#include "Platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <limits>

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// global namespace with QString and not move into the unnamed one below. It makes failed
// comparisons print readable text.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

QByteArray Compact(const TJSONValue& value)
{
    return value.ToJSON(TJSONFormat::jfCompact);
}

TJSONValue Strict(QByteArrayView text)
{
    return TJSONValue::Parse(text, TJSONMode::jmStrict);
}

TJSONValue Lenient(QByteArrayView text)
{
    return TJSONValue::Parse(text, TJSONMode::jmLenient);
}

} // namespace

TEST(Json, LenientReaderAcceptsTheFormsPeopleWriteByHand)
{
    // Each text must be read leniently and, the byte order mark aside, be refused strictly. The
    // third case ends a line comment with a lone carriage return; if only a line feed ended it,
    // the rest of the object would be swallowed.
    const struct
    {
        const char* text;
        const char* compact;
    } cases[] = {
        {"// comment\n{\"a\": 1}", R"({"a":1})"},
        {"{\"a\": /* inside */ 1 /* after */}", R"({"a":1})"},
        {"{\"a\": 1 // to the end\r, \"b\": 2}", R"({"a":1,"b":2})"},
        {"[1, 2, 3,]", "[1,2,3]"},
        {"{\"a\": [1,], \"b\": {\"c\": 2,},}", R"({"a":[1],"b":{"c":2}})"},
        {"{'single': 'it\\'s \"fine\"'}", R"({"single":"it's \"fine\""})"},
        {"{name: 1, _x$: 2, options.version: '1.0', é: 3}",
         R"({"name":1,"_x$":2,"options.version":"1.0","\u00e9":3})"},
        {"[\"tab\there\"]", R"(["tab\there"])"},
        {"\xEF\xBB\xBF{\"bom\": true}", R"({"bom":true})"},
        {"  [ ]  /* trailing comment */ ", "[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compact(Lenient(c.text)), c.compact) << c.text;
        if (QByteArrayView(c.text).startsWith("\xEF\xBB\xBF"))
            continue; // a byte order mark is standard enough for both modes
        EXPECT_THROW(Strict(c.text), EJSONError) << c.text;
    }
}

// Short plain strings are read once and shared between their repeats: each repeat must still
// read as itself, whatever stops the plain form (length, escapes, tabs, the other quote, the end).
TEST(Json, RepeatedShortStringsReadBackWhole)
{
    // The two lengths lie next to each other so that a length limit between them is tried from
    // both sides. Each string occurs twice, as sharing could go wrong only on the repeat.
    const QByteArray limit(32, 'x');
    const QByteArray over(33, 'y');
    const struct
    {
        QByteArray text;
        QByteArray compact;
    } cases[] = {
        {R"([{"a": "blNone", "b": "blNone"}, {"a": "#000000", "b": "blNone"}])",
         R"([{"a":"blNone","b":"blNone"},{"a":"#000000","b":"blNone"}])"},
        {R"({"a": "a", "b": "a", "": ""})", R"({"a":"a","b":"a","":""})"},
        {"[\"" + limit + "\", \"" + limit + "\"]", "[\"" + limit + "\",\"" + limit + "\"]"},
        {"[\"" + over + "\", \"" + over + "\"]", "[\"" + over + "\",\"" + over + "\"]"},
        {R"(["a\nb", "a", "a\nb"])", R"(["a\nb","a","a\nb"])"},
        {R"(['it\'s', 'it', "it's"])", R"(["it's","it","it's"])"},
        {"['say \"hi\"', \"say 'hi'\"]", R"(["say \"hi\"","say 'hi'"])"},
        {"[\"a\tb\", \"a\"]", R"(["a\tb","a"])"},
        {"[\"caf\xc3\xa9\", \"caf\"]", R"(["caf\u00e9","caf"])"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Compact(Lenient(c.text)), c.compact) << c.text.constData();
    // A string that stops at the end of the text or at a line break has to be refused, not
    // returned as the part read so far.
    for (const char* text : {"[\"abc", "[\"abc\n\"]", "['abc"})
        EXPECT_THROW(Lenient(text), EJSONError) << text;
}

TEST(Json, StrictReaderAcceptsStandardJsonExactly)
{
    // Whole numbers stay integers while they fit into 64 signed bits: 9223372036854775807 is kept,
    // and one more turns into a double, written with .0 at the end. A value too small for a double
    // becomes zero with its sign, so -1e-400 gives -0.0, while the integer -0 gives plain 0. For a
    // repeated member the last value wins but the first place is kept.
    const struct
    {
        const char* text;
        const char* compact;
    } cases[] = {
        {R"({"command":"broken","watches":["1","'x'"],"args":{"lineNo":7,"fileName":"/a.py"}})",
         R"({"command":"broken","watches":["1","'x'"],"args":{"lineNo":7,"fileName":"\/a.py"}})"},
        {R"("\"\\\/\b\f\n\r\t\u00e9\u00E9\ud83d\ude00")",
         R"("\"\\\/\b\f\n\r\t\u00e9\u00e9\ud83d\ude00")"},
        {"\"\xc3\xa9\xf0\x9f\x98\x80\"", R"("\u00e9\ud83d\ude00")"},
        {"[0, -0, 12, -3.5, 1e3, 1E-2, 2.50, 9223372036854775807, -9223372036854775808]",
         "[0,0,12,-3.5,1000.0,0.01,2.5,9223372036854775807,-9223372036854775808]"},
        {"9223372036854775808", "9223372036854775808.0"},
        {"[-1e-400, 0.0000001e-400, 10000000000000000000e-20000000000000000000000]",
         "[-0.0,0.0,0.0]"},
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
        {" \t\r\n true \n", "true"},
        {"null", "null"},
        {"\"\"", "\"\""},
        {"{\"a\":1,\"a\":2,\"b\":3}", R"({"a":2,"b":3})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compact(Strict(c.text)), c.compact) << c.text;
        // Standard JSON has to mean the same in both modes.
        EXPECT_EQ(Compact(Lenient(c.text)), c.compact) << c.text;
    }
}

TEST(Json, WriterEscapesToPureAscii)
{
    const struct
    {
        QString text;
        const char* written;
    } cases[] = {
        {QString::fromUtf8("é"), R"("\u00e9")"},
        {QString::fromUtf8("😀"), R"("\ud83d\ude00")"},
        {"/", R"("\/")"},
        {"http://x/", R"("http:\/\/x\/")"},
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {QString(QChar(1)) + QChar(0x1f) + QChar(0), R"("\u0001\u001f\u0000")"},
        {QString(QChar(0x7f)), R"("\u007f")"},
        {QString(QChar(0xa0)) + QChar(0x20ac) + QChar(0xffff), R"("\u00a0\u20ac\uffff")"},
        {QString(QChar(0xd800)), R"("\ud800")"},
        {"plain ~ text", R"("plain ~ text")"},
    };
    for (const auto& c : cases) {
        const QByteArray written = Compact(TJSONValue(c.text));
        EXPECT_EQ(written, c.written);
        for (const char ch : written)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << written.data();
        // Lone surrogates included, every string reads back as it was.
        EXPECT_EQ(Strict(written).AsString(), c.text) << c.written;
    }
}

TEST(Json, IndentedAndCompactLayouts)
{
    TJSONValue root = TJSONValue::Parse(R"({"options.version": "1.0"})");
    root.Set("description", "d");
    // Set and Append answer a reference to the stored value, which is then filled in place. No
    // reference is used here after the container holding it has grown; keep to that order when
    // adding steps.
    TJSONValue& styles = root.Set("styles", TJSONValue::NewArray());
    TJSONValue& style = styles.Append(TJSONValue::NewObject());
    style.Set("Hidden", false);
    style.Set("Font", TJSONValue::NewObject()).Set("Height", -11);
    styles.Append(TJSONValue::NewArray());
    root.Set("empty", TJSONValue::NewObject());

    // Two blanks for each level, with empty containers kept on one line. There is no line break
    // after the last brace; SaveToFile adds one.
    EXPECT_EQ(root.ToJSON(), "{\n"
                             "  \"options.version\": \"1.0\",\n"
                             "  \"description\": \"d\",\n"
                             "  \"styles\": [\n"
                             "    {\n"
                             "      \"Hidden\": false,\n"
                             "      \"Font\": {\n"
                             "        \"Height\": -11\n"
                             "      }\n"
                             "    },\n"
                             "    []\n"
                             "  ],\n"
                             "  \"empty\": {}\n"
                             "}");
    EXPECT_EQ(Compact(root), R"({"options.version":"1.0","description":"d","styles":[)"
                             R"({"Hidden":false,"Font":{"Height":-11}},[]],"empty":{}})");
}

TEST(Json, EveryKindOfValueRoundTrips)
{
    TJSONValue root = TJSONValue::NewObject();
    root.Set("null", nullptr);
    root.Set("true", true);
    root.Set("false", false);
    root.Set("zero", 0);
    root.Set("max", std::numeric_limits<qint64>::max());
    root.Set("min", std::numeric_limits<qint64>::min());
    // Written as 2.0 and not as 2, or it would come back as an integer and compare unequal.
    root.Set("whole double", 2.0);
    root.Set("tenth", 0.1);
    // The smallest and largest positive doubles show that the writer gives enough digits to
    // restore a value exactly.
    root.Set("tiny", 5e-324);
    root.Set("huge", 1.7976931348623157e308);
    root.Set("negative", -1234.5678e-9);
    root.Set("string", QString::fromUtf8("a \"b\" / c \\ é 😀 \n"));
    root.Set("empty string", "");
    TJSONValue& array = root.Set("array", TJSONValue::NewArray());
    array.Append(1);
    array.Append("two");
    array.Append(TJSONValue::NewArray());
    array.Append(TJSONValue::NewObject());
    TJSONValue& many = root.Set("many members", TJSONValue::NewObject());
    for (int i = 0; i < 40; ++i)
        many.Set(QString("m%1").arg(i), i);

    // Equality is checked against the tree and the text is then written once more, so a difference
    // that equality overlooks, such as member order, still shows.
    for (const TJSONFormat format : {TJSONFormat::jfIndented, TJSONFormat::jfCompact}) {
        const TJSONValue back = Strict(root.ToJSON(format));
        EXPECT_EQ(back, root) << root.ToJSON(format).data();
        EXPECT_EQ(back.ToJSON(format), root.ToJSON(format));
        EXPECT_TRUE(back.Member("whole double").IsDouble());
        EXPECT_TRUE(back.Member("max").IsInteger());
        EXPECT_EQ(back.O("many members").I("m37"), 37);
    }
}

TEST(Json, ObjectsKeepInsertionOrderAndReplaceInPlace)
{
    // Both below and past the size where lookups switch to a hash.
    for (const int n : {20, 40}) {
        TJSONValue object = TJSONValue::NewObject();
        // The names run downwards while the values run upwards: for 20 members, k19 holds 0 and k0
        // holds 19. An order sorted by name would therefore be noticed.
        for (int i = 0; i < n; ++i)
            object.Set(QString("k%1").arg(n - 1 - i), i);
        // Replacing a value keeps the member's place; only the value changes.
        object.Set("k10", "replaced");
        const QString last = QString("k%1").arg(n - 1);
        // The member removed was the first one inserted, so all the others move up by one place.
        // Lookups have to follow that shift, which the reads by name below check. Remove answers
        // whether there was anything to remove, hence false the second time.
        EXPECT_TRUE(object.Remove(last));
        EXPECT_FALSE(object.Remove(last));
        object.Set(last, "appended");

        QStringList keys;
        for (const TJSONMember& member : object.Members())
            keys << member.first;
        QStringList expected;
        // For 20 members the expected order is k18 down to k0 and then k19, which was removed and
        // added again at the end.
        for (int i = n - 2; i >= 0; --i)
            expected << QString("k%1").arg(i);
        expected << last;
        EXPECT_EQ(keys, expected) << n;
        EXPECT_EQ(object.S("k10"), "replaced") << n;
        EXPECT_EQ(object.I("k0"), n - 1) << n;
        EXPECT_EQ(object.S(last), "appended") << n;
    }
    // Member order does not matter for equality.
    EXPECT_EQ(Strict(R"({"a":1,"b":[2]})"), Strict(R"({"b":[2],"a":1})"));
    // The number 1 and the number 1.0 are different kinds of value and so are not equal.
    EXPECT_NE(Strict(R"({"a":1})"), Strict(R"({"a":1.0})"));
}

TEST(Json, MissingOrMismatchedMembersReadAsEmptyValues)
{
    // Numbers, words and containers are also given as strings, because the readers convert between
    // kinds instead of failing.
    const TJSONValue v = Lenient(R"({
        s: 'text', i: 42, d: 2.75, t: true, f: false, n: null,
        si: ' 17 ', sd: '2.5', sb: 'TRUE', s0: '0', big: 1e30,
        arr: [1, 'x'], obj: {inner: 'yes'}
    })");
    EXPECT_EQ(v.S("missing"), "");
    EXPECT_EQ(v.I("missing"), 0);
    EXPECT_EQ(v.D("missing"), 0.0);
    EXPECT_FALSE(v.B("missing"));
    EXPECT_EQ(v.A("missing").Count(), 0);
    EXPECT_TRUE(v.A("missing").IsArray());
    EXPECT_TRUE(v.O("missing").IsObject());
    // A missing object reads as an empty one, so a chain of lookups needs no check at each step.
    EXPECT_EQ(v.O("missing").O("deeper").S("x"), "");

    // Fractions are cut off, so 2.75 reads as 2, and a number too large for the integer stops at
    // its maximum. Strings are converted too: " 17 " gives 17 and true. As booleans "TRUE" is
    // true, but "2.5" is false although it reads as 2. Containers read as their compact text, and
    // null as an empty string.
    const struct
    {
        const char* name;
        const char* text;
        qint64 integer;
        bool boolean;
    } cases[] = {
        {"s", "text", 0, false},
        {"i", "42", 42, true},
        {"d", "2.75", 2, true},
        {"t", "true", 1, true},
        {"f", "false", 0, false},
        {"n", "", 0, false},
        {"si", " 17 ", 17, true},
        {"sd", "2.5", 2, false},
        {"sb", "TRUE", 0, true},
        {"s0", "0", 0, false},
        {"big", "1e+30", std::numeric_limits<qint64>::max(), true},
        {"arr", "[1,\"x\"]", 0, false},
        {"obj", "{\"inner\":\"yes\"}", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(v.S(c.name), c.text) << c.name;
        EXPECT_EQ(v.I(c.name), c.integer) << c.name;
        EXPECT_EQ(v.B(c.name), c.boolean) << c.name;
    }
    EXPECT_EQ(v.D("sd"), 2.5);
    EXPECT_EQ(v.A("obj").Count(), 0); // an object is no array
    EXPECT_EQ(v.O("arr").Count(), 0); // and an array no object
    EXPECT_EQ(v.A("arr").At(1).AsString(), "x");
    // An index past the end or below zero gives a null value instead of an error.
    EXPECT_TRUE(v.A("arr").At(2).IsNull());
    EXPECT_TRUE(v.A("arr").At(-1).IsNull());
    EXPECT_EQ(v.O("obj").S("inner"), "yes");
    EXPECT_EQ(v.Member("s").S("x"), ""); // members of a non-object
    EXPECT_TRUE(v.Member("s").Items().empty());
}

TEST(Json, MalformedTextIsRefusedWithItsPosition)
{
    // Lines and columns start at 1, and columns count characters, not bytes: in the case with two
    // é in quotes, x is the seventh character although it is the ninth byte. A carriage return
    // with a line feed is one line break, and so is a lone carriage return. An unterminated string
    // is reported at its opening quote, a bad escape at its backslash and a number out of range at
    // its first digit or sign.
    const struct
    {
        const char* text;
        int line;
        int column;
        const char* what;
    } cases[] = {
        {"", 1, 1, "no JSON value"},
        {" \n ", 2, 2, "no JSON value"},
        {"{\"a\": 1", 1, 8, "expected ',' or '}' but found end of the text"},
        {"{\"a\" 1}", 1, 6, "expected ':' but found character '1'"},
        {"[1,\n 2\n 3]", 3, 2, "expected ',' or ']' but found character '3'"},
        {"[1]\n x", 2, 2, "unexpected character 'x' after the JSON value"},
        {"{\"a\": \"unterminated}", 1, 7, "unterminated string"},
        {"[\"line\nbreak\"]", 1, 2, "unterminated string"},
        {"[\"bad \\x escape\"]", 1, 7, "invalid escape sequence"},
        {"[\"\\u12G4\"]", 1, 3, "invalid \\u escape"},
        {"[\"\\u12\"]", 1, 3, "invalid \\u escape"},
        {"\"\xc3\xa9\xc3\"", 1, 3, "byte 0xc3, which is not valid UTF-8"},
        {"[\xff]", 1, 2, "unexpected byte 0xff, which is not valid UTF-8"},
        {"[é]", 1, 2, "unexpected character U+00E9"},
        {"{-a: 1}", 1, 2, "expected a member name but found character '-'"},
        {"[01]", 1, 3, "expected ',' or ']' but found character '1'"},
        {"[-]", 1, 3, "expected a digit but found character ']'"},
        {"[1.]", 1, 4, "expected a digit but found character ']'"},
        {"[1e999]", 1, 2, "number out of range"},
        {"[-1e999]", 1, 2, "number out of range"},
        {"[1e99999999999999999999999]", 1, 2, "number out of range"},
        {"[tru]", 1, 2, "unexpected character 't'"},
        {"[nan, NaN, Infinity]", 1, 2, "unexpected character 'n'"},
        {"\xc3\xa9\xc3\xa9 x", 1, 1, "unexpected character U+00E9"},
        {"\r\n\r\n  x", 3, 3, "unexpected character 'x'"},
        {"\r\r  x", 3, 3, "unexpected character 'x'"},
        {"[\"\xc3\xa9\xc3\xa9\" x]", 1, 7, "expected ',' or ']' but found character 'x'"},
        {"[\"a\x01\"]", 1, 4, "control character U+0001 in a string"},
    };
    for (const auto& c : cases) {
        try {
            Lenient(c.text);
            // Reached only when no exception came, so text accepted by mistake fails the test too.
            ADD_FAILURE() << c.text << " was read";
        } catch (const EJSONError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.text << ": " << e.what();
            EXPECT_EQ(e.Column(), c.column) << c.text << ": " << e.what();
            EXPECT_EQ(e.Message(), QString("JSON text, line %1, column %2: %3")
                                       .arg(c.line)
                                       .arg(c.column)
                                       .arg(QString::fromUtf8(c.what)))
                << c.text;
        }
    }
}

TEST(Json, LenientErrorsArePositionedToo)
{
    // An open comment is reported where it starts, not at the end of the text. A text with nothing
    // but a comment is reported at its end: 19 characters, so column 20. One trailing comma is
    // allowed, a second is not, and a single slash does not begin a comment.
    const struct
    {
        const char* text;
        int line;
        int column;
        const char* what;
    } cases[] = {
        {"  // only a comment", 1, 20, "no JSON value"},
        {"[1,\n /* open comment", 2, 2, "unterminated comment"},
        {"{'a': 'open}", 1, 7, "unterminated string"},
        {"{a b: 1}", 1, 4, "expected ':' but found character 'b'"},
        {"[1,,]", 1, 4, "unexpected character ','"},
        {"[1] /", 1, 5, "unexpected character '/' after the JSON value"},
    };
    for (const auto& c : cases) {
        try {
            Lenient(c.text);
            ADD_FAILURE() << c.text << " was read";
        } catch (const EJSONError& e) {
            EXPECT_EQ(e.Message(), QString("JSON text, line %1, column %2: %3")
                                       .arg(c.line)
                                       .arg(c.column)
                                       .arg(QString::fromUtf8(c.what)))
                << c.text;
        }
    }
}

TEST(Json, NestingDepthIsBounded)
{
    const auto nested = [](int depth, char open, char close) {
        return QByteArray(depth, open) + QByteArray(depth, close);
    };
    // The deepest nesting allowed still reads. The count is 1 because the outermost array holds
    // just the next one.
    EXPECT_EQ(Strict(nested(TJSONValue::MaxDepth, '[', ']')).Count(), 1);
    // One level too many and a million levels must fail at the same bracket, number 513. The
    // reader has to stop there and not follow the nesting down, which could exhaust the stack.
    for (const QByteArray& deep :
         {nested(TJSONValue::MaxDepth + 1, '[', ']'), QByteArray(1000000, '['),
          QByteArray(1000000, '[') + QByteArray(1000000, ']')}) {
        try {
            Lenient(deep);
            ADD_FAILURE() << "read " << deep.size() << " bytes of nesting";
        } catch (const EJSONError& e) {
            EXPECT_EQ(e.Column(), TJSONValue::MaxDepth + 1);
            EXPECT_TRUE(e.Message().contains("nested deeper than 512 levels")) << e.what();
        }
    }
    QByteArray objects;
    for (int i = 0; i <= TJSONValue::MaxDepth; ++i)
        objects += "{\"a\":";
    EXPECT_THROW(Lenient(objects), EJSONError);
}

TEST(Json, TooLargeTextIsRefusedBeforeReading)
{
    // One byte more than allowed. A 1 followed by blanks is valid JSON, so the refusal has to come
    // from the size alone.
    QByteArray text(TJSONValue::MaxTextSize + 1, ' ');
    text[0] = '1';
    try {
        Lenient(text);
        ADD_FAILURE() << "read the oversized text";
    } catch (const EJSONError& e) {
        EXPECT_TRUE(e.Message().contains("larger than")) << e.what();
    }
}

TEST(Json, FilesAreWrittenIndentedAndReadLeniently)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("environments.json");
    TJSONValue root = TJSONValue::NewObject();
    root.Set("current", QString::fromUtf8("Python 3.11 é"));
    // Each call answers the value just stored, so the chain goes from the new array to the object
    // appended to it, and HelpPath lands in that object.
    root.Set("environments", TJSONValue::NewArray())
        .Append(TJSONValue::NewObject())
        .Set("HelpPath", "/usr/share/doc");
    root.SaveToFile(name);

    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "{\n"
                           "  \"current\": \"Python 3.11 \\u00e9\",\n"
                           "  \"environments\": [\n"
                           "    {\n"
                           "      \"HelpPath\": \"\\/usr\\/share\\/doc\"\n"
                           "    }\n"
                           "  ]\n"
                           "}\n");
    // The comparison covers the whole path through the disk, including the é that was written as
    // an escape.
    EXPECT_EQ(TJSONValue::LoadFromFile(name), root);

    // The folder missing is not created for the caller; the write fails with an exception instead.
    EXPECT_THROW(root.SaveToFile(dir.filePath("missing/x.json")), EFileWriteError);
}

TEST(Json, FileErrorsNameTheFile)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.theme.json");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The third line has four blanks and a brace, so the comma stands in column 6. Even lenient
    // reading needs a member before a comma.
    f.write("{\n  \"styles\": [\n    {,}\n  ]\n}\n");
    f.close();
    try {
        TJSONValue::LoadFromFile(bad);
        ADD_FAILURE() << "read the malformed file";
    } catch (const EJSONError& e) {
        EXPECT_EQ(e.Message(), QString("JSON file \"%1\", line 3, column 6: expected a member name "
                                       "but found character ','")
                                   .arg(bad));
    }
    // A name without a file and the name of a folder both have to end in the same kind of
    // exception, with the path in its text.
    for (const QString& name : {dir.filePath("missing.json"), dir.path()}) {
        try {
            TJSONValue::LoadFromFile(name);
            ADD_FAILURE() << "read " << name.toStdString();
        } catch (const EJSONError& e) {
            EXPECT_TRUE(e.Message().contains(name)) << e.what();
        }
    }
}

TEST(Json, CopiesAreIndependentAndSelfAssignmentIsSafe)
{
    TJSONValue a = Strict(R"({"list":[1,{"x":2}]})");
    TJSONValue b = a;
    // Changing the copy must not reach the value it was copied from.
    b.Set("list", "changed");
    EXPECT_EQ(Compact(a), R"({"list":[1,{"x":2}]})");
    // Assigning a part of a value to the value itself.
    a = a.A("list").At(1);
    EXPECT_EQ(Compact(a), R"({"x":2})");
    TJSONValue c = Strict("[[1,2],3]");
    // At gives a constant reference, so the cast is needed to move from it. The source lies inside
    // the target: the assignment has to take the part out before it lets go of the old array, or
    // it would read what was already destroyed.
    c = std::move(const_cast<TJSONValue&>(c.At(0)));
    EXPECT_EQ(Compact(c), "[1,2]");
}

TEST(Json, WholeDoublesAndNonFiniteValuesAreWrittenAsValidJson)
{
    // A whole double keeps .0 so that it reads back as a double; with an exponent, as in 1e+20,
    // that is not needed. JSON has no form for infinity or NaN, so both are written as null and do
    // not survive a round trip.
    const struct
    {
        double value;
        const char* written;
    } cases[] = {
        {1.0, "1.0"},
        {-0.0, "-0.0"},
        {1e20, "1e+20"},
        {1e-7, "1e-07"},
        {0.5, "0.5"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Compact(TJSONValue(c.value)), c.written);
}
