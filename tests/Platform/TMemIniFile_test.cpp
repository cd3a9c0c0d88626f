/*
 * Tests TMemIniFile, which holds a whole INI text in memory. Text comes in through the
 * constructor, LoadFromBytes, SetStrings or a reloading Rename; reads and writes then work on
 * memory, and SaveToBytes or UpdateFile give the text back. Many tests feed the saved text to a
 * second object, because a value is only stored correctly if it parses back the same. Bad text,
 * bad keys and failed file access raise EIniFileError and must leave the old content in place.
 */
#include "Platform/TMemIniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The marker keeps an unreadable file from passing for an empty one.
QByteArray ReadAll(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Bypasses TMemIniFile, so that text it would refuse can be put on disk.
void WriteRaw(const QString& fileName, const QByteArray& data)
{
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Returns the address of the caller's own object; nothing is allocated, so there is nothing to
// delete.
TMemIniFile* FromBytes(TMemIniFile& ini, const QByteArray& data)
{
    ini.LoadFromBytes(data);
    return &ini;
}

class MemIniFile : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return fDir.filePath(name); }
    QTemporaryDir fDir;
};

} // namespace

TEST_F(MemIniFile, ValuesReadBackExactlyAfterASave)
{
    // Each of these tempts a parser to go wrong: only the first "=" of a line separates, comment
    // marks and brackets have no meaning inside a value, and blanks must not be trimmed.
    const char* values[] = {
        "plain",
        "a=b=c",
        "; not a comment",
        "# not a comment either",
        "100,80",
        " leading and trailing blanks ",
        "\t",
        "",
        "[not a section]",
        "C:\\path\\with\\backslashes",
        "\"quoted\"",
        "non-ASCII: é ß 😀",
    };
    {
        // The writing object lives only in this block, so the values read below can come from
        // nowhere but the file.
        TMemIniFile ini(Path("values.ini"));
        for (int i = 0; i < int(std::size(values)); ++i)
            ini.WriteString("General", QString("key%1").arg(i), QString::fromUtf8(values[i]));
        ini.UpdateFile();
    }
    TMemIniFile reread(Path("values.ini"));
    // The default "<missing>" tells a lost key from the stored empty value.
    for (int i = 0; i < int(std::size(values)); ++i)
        EXPECT_EQ(reread.ReadString("General", QString("key%1").arg(i), "<missing>"),
                  QString::fromUtf8(values[i]))
            << values[i];
}

TEST_F(MemIniFile, KeepsTheOrderOfSectionsAndKeysAndWritesUtf8WithLf)
{
    TMemIniFile ini(Path("order.ini"));
    ini.WriteString("Zeta", "b", "1");
    ini.WriteString("Alpha", "z", "2");
    ini.WriteString("Zeta", "a", "3");
    ini.WriteString("zeta", "B", "4"); // the same key of the same section
    ini.WriteString("Alpha", "é", "ü");
    ini.UpdateFile();

    // Writing B in zeta replaces the value of b where it stands and keeps the first spelling of
    // both names. The key a joins Zeta although Alpha was created in between, and one blank line
    // separates the sections.
    EXPECT_EQ(ReadAll(Path("order.ini")), "[Zeta]\nb=4\na=3\n\n[Alpha]\nz=2\n\xc3\xa9=\xc3\xbc\n");
    TMemIniFile reread(Path("order.ini"));
    EXPECT_EQ(reread.ReadSections(), QStringList({"Zeta", "Alpha"}));
    EXPECT_EQ(reread.ReadSection("ZETA"), QStringList({"b", "a"}));
    EXPECT_EQ(reread.ReadSectionValues("zeta"), QStringList({"b=4", "a=3"}));
}

TEST_F(MemIniFile, SectionsAndKeysIgnoreCaseAndSurroundingBlanks)
{
    TMemIniFile ini;
    // Blanks around a name are dropped in the file and in the lookup alike, while the one inside
    // "Spaced Key" belongs to the name.
    FromBytes(ini, "[General]\nDebugger.Port=5347\n  Spaced Key  =x\n[ Other ]\nk=v\n");
    const struct
    {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"general", "debugger.port", "5347"},
        {"GENERAL", "DEBUGGER.PORT", "5347"},
        {"General", "spaced key", "x"},
        {" general ", " Spaced Key ", "x"},
        {"other", "K", "v"},
        {"Other", "missing", "<default>"},
        {"missing", "k", "<default>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected)
            << c.section << "." << c.key;
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_TRUE(ini.ValueExists("GENERAL", "Debugger.PORT"));
    // The key k does exist, but in Other; a lookup never strays into another section.
    EXPECT_FALSE(ini.ValueExists("General", "k"));
    // The file's own spelling is kept.
    EXPECT_EQ(ini.ReadSection("general"), QStringList({"Debugger.Port", "Spaced Key"}));
    EXPECT_EQ(ini.ReadSections(), QStringList({"General", "Other"}));
}

TEST_F(MemIniFile, AcceptsByteOrderMarkAndEveryLineEnd)
{
    // One content in several forms: LF, CR LF, lone CR and a mixture, with and without marks and
    // with or without a final line end. All must give the same keys, and the blanks around x stay.
    const QByteArray texts[] = {
        "[s]\nkey=value\nother= x \n",
        "\xEF\xBB\xBF[s]\r\nkey=value\r\nother= x \r\n",
        "[s]\rkey=value\rother= x ",
        "\xEF\xBB\xBF[s]\r\nkey=value\nother= x \r",
        "\xEF\xBB\xBF\xEF\xBB\xBF[s]\nkey=value\nother= x ", // a doubled mark
    };
    for (const QByteArray& text : texts) {
        TMemIniFile ini;
        FromBytes(ini, text);
        EXPECT_EQ(ini.ReadSectionValues("s"), QStringList({"key=value", "other= x "}))
            << text.data();
        // A save does not restore the form that was read: it writes LF, a final line end and no
        // mark.
        EXPECT_EQ(ini.SaveToBytes(), "[s]\nkey=value\nother= x \n") << text.data();
    }
}

TEST_F(MemIniFile, HandEditedLinesSurviveASave)
{
    // Comments, blank lines, a line without "=", a line before any section and a repeated key
    // are no settings, but a save must not throw them away.
    const QByteArray text = "; top comment\n"
                            "stray=line before any section\n"
                            "\n"
                            "[General]\n"
                            "# a comment\n"
                            "a=1\n"
                            "\n"
                            "just some words\n"
                            "=no key\n"
                            "A=2\n"
                            "b = spaced\n"
                            "[Second]\n"
                            "x=y\n";
    TMemIniFile ini;
    FromBytes(ini, text);
    // "=no key" yields no key, and "A=2" repeats a in another case, so two keys remain out of four
    // lines with "=".
    EXPECT_EQ(ini.ReadSection("General"), QStringList({"a", "b"}));
    EXPECT_EQ(ini.ReadString("General", "a", ""), "1"); // the first of a repeated key counts
    EXPECT_EQ(ini.ReadString("General", "b", ""), " spaced");
    ini.WriteString("General", "c", "3");

    // Two things are put in order: the blank before "=" goes, so "b = spaced" becomes "b= spaced",
    // and a blank line is set before the next section. The new key c goes in after the last line
    // of its section and ahead of that blank line. All else is kept as read.
    const QByteArray expected = "; top comment\n"
                                "stray=line before any section\n"
                                "\n"
                                "[General]\n"
                                "# a comment\n"
                                "a=1\n"
                                "\n"
                                "just some words\n"
                                "=no key\n"
                                "A=2\n"
                                "b= spaced\n"
                                "c=3\n"
                                "\n"
                                "[Second]\n"
                                "x=y\n";
    EXPECT_EQ(ini.SaveToBytes(), expected);
    // Saving what was saved changes nothing: blank lines do not pile up.
    TMemIniFile again;
    FromBytes(again, ini.SaveToBytes());
    EXPECT_EQ(again.SaveToBytes(), expected);
}

TEST_F(MemIniFile, RepeatedSectionIsOneSection)
{
    TMemIniFile ini;
    // The keys under [A] join the section a. z is new and is added, but x=4 comes after x=1 and so
    // does not count.
    FromBytes(ini, "[a]\nx=1\n[b]\ny=2\n[A]\nz=3\nx=4\n");
    EXPECT_EQ(ini.ReadSections(), QStringList({"a", "b"}));
    EXPECT_EQ(ini.ReadSectionValues("a"), QStringList({"x=1", "z=3"}));
}

TEST_F(MemIniFile, MalformedTextIsRefusedNamingFileAndLine)
{
    const struct
    {
        QByteArray text;
        const char* expected;
    } cases[] = {
        {QByteArray("[s]\nk=v\nbad=\0value\n", 19), "line 3: the text contains a NUL byte"},
        {"[s]\r\nk=v\r\nbad=\xff\xfe\r\n", "line 3: the text is not valid UTF-8"},
        {"[s]\rk=\xc0\xaf\r", "line 2: the text is not valid UTF-8"},     // overlong "/"
        {"[s]\nk=\xed\xa0\x80\n", "line 2: the text is not valid UTF-8"}, // encoded surrogate
        {"[s]\nk=\xe2\x82", "line 2: the text is not valid UTF-8"},       // cut short
        {QByteArray("\x7f"
                    "ELF\x02\x01\x01\0\0",
                    9),
         "line 1: the text contains a NUL byte"},
    };
    for (const auto& c : cases) {
        WriteRaw(Path("bad.ini"), c.text);
        try {
            // The constructor reads the file, so the error has to come from here and not from a
            // later access.
            TMemIniFile ini(Path("bad.ini"));
            ADD_FAILURE() << c.expected << ": read without error";
        } catch (const EIniFileError& e) {
            EXPECT_EQ(e.Message(), QString("INI file \"%1\", %2").arg(Path("bad.ini"), c.expected));
        }
        // Refused text stays on disk untouched, so whoever owns the file can still repair it.
        EXPECT_EQ(ReadAll(Path("bad.ini")), c.text) << "reading changed the file";
    }
}

TEST_F(MemIniFile, TooLargeOrUnreadableFileIsRefused)
{
    // A folder exists but cannot be read as a file. It must raise and not pass for a missing file,
    // which would count as empty.
    ASSERT_TRUE(QDir(fDir.path()).mkdir("folder.ini"));
    {
        QFile f(Path("huge.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that is refused. The file gets its size
        // without being filled, and the block closes it before it is read.
        ASSERT_TRUE(f.resize(TMemIniFile::MaxFileSize + 1));
    }
    for (const char* name : {"folder.ini", "huge.ini"}) {
        try {
            TMemIniFile ini(Path(name));
            ADD_FAILURE() << name << " was read";
        } catch (const EIniFileError& e) {
            EXPECT_TRUE(e.Message().contains(Path(name))) << e.what();
        }
    }
}

TEST_F(MemIniFile, MissingFileIsEmptyAndReadingNeverWrites)
{
    TMemIniFile ini(Path("missing.ini"));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_EQ(ini.ReadString("General", "x", "default"), "default");
    ini.WriteString("General", "x", "1");
    // WriteString changes memory only; the file comes into being with UpdateFile.
    EXPECT_FALSE(QFileInfo::exists(Path("missing.ini")));
    ini.UpdateFile();
    EXPECT_EQ(ReadAll(Path("missing.ini")), "[General]\nx=1\n");
}

TEST_F(MemIniFile, TypedValuesConvertOrGiveTheDefault)
{
    TMemIniFile ini;
    // Numbers may have blanks around them, as in " 42 ". Hexadecimal, a decimal comma and inf are
    // no numbers here and give the default.
    FromBytes(ini, "[t]\nint= 42 \nneg=-7\nhex=0x10\ntext=abc\nempty=\nbig=99999999999\n"
                   "one=1\nzero=0\ntwo=2\ntrue=TRUE\nfalse=False\nyes=yes\n"
                   "float=2.5\ncomma=2,5\ninf=inf\ndate=2024-02-29\nbaddate=2023-02-29\n");
    // The defaults 5 and 0.25 are stored nowhere in the text, so seeing them proves a fallback.
    // The value 99999999999 is above the int maximum of 2147483647, so ReadInteger gives 5 while
    // ReadFloat can still hold it. For ReadBool a whole number other than 0 is true, which covers
    // -7 and 2.
    const struct
    {
        const char* key;
        int integer;   // default 5
        bool boolean;  // default true
        double number; // default 0.25
    } cases[] = {
        {"int", 42, true, 42},      {"neg", -7, true, -7},     {"hex", 5, true, 0.25},
        {"text", 5, true, 0.25},    {"empty", 5, true, 0.25},  {"big", 5, true, 99999999999.0},
        {"one", 1, true, 1},        {"zero", 0, false, 0},     {"two", 2, true, 2},
        {"true", 5, true, 0.25},    {"false", 5, false, 0.25}, {"yes", 5, true, 0.25},
        {"float", 5, true, 2.5},    {"comma", 5, true, 0.25},  {"inf", 5, true, 0.25},
        {"missing", 5, true, 0.25},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.ReadInteger("t", c.key, 5), c.integer) << c.key;
        EXPECT_EQ(ini.ReadBool("t", c.key, true), c.boolean) << c.key;
        EXPECT_DOUBLE_EQ(ini.ReadFloat("t", c.key, 0.25), c.number) << c.key;
    }
    // With true as the default, the table cannot tell a recognised word from a fallback. With
    // false, it shows that yes is not taken as true.
    EXPECT_FALSE(ini.ReadBool("t", "yes", false));
    EXPECT_FALSE(ini.ReadBool("t", "text", false));
    EXPECT_EQ(ini.ReadDate("t", "date", QDate()), QDate(2024, 2, 29));
    // 2023 has no 29 February, so the date is refused as a whole and not moved to 1 March.
    EXPECT_EQ(ini.ReadDate("t", "baddate", QDate(2000, 1, 1)), QDate(2000, 1, 1));
}

TEST_F(MemIniFile, TypedValuesAreWrittenInTheirFixedForms)
{
    TMemIniFile ini;
    ini.WriteBool("t", "on", true);
    ini.WriteBool("t", "off", false);
    ini.WriteInteger("t", "int", -12);
    ini.WriteFloat("t", "float", 0.1);
    ini.WriteFloat("t", "whole", 3);
    ini.WriteDate("t", "date", QDate(2024, 3, 1));
    // Booleans are stored as 1 and 0, a whole float without a decimal point, and dates as
    // year-month-day. Keys appear in the order of writing.
    EXPECT_EQ(ini.ReadSectionValues("t"),
              QStringList({"on=1", "off=0", "int=-12", "float=0.1", "whole=3", "date=2024-03-01"}));
    // Compared exactly: the short text 0.1 must read back as the very same double.
    EXPECT_EQ(ini.ReadFloat("t", "float", 0), 0.1);
}

TEST_F(MemIniFile, LineBreaksInAValueCannotInjectKeys)
{
    TMemIniFile ini;
    // LF, CR and NUL each become one blank. Unchanged, the breaks would make "evil=1" a key of its
    // own and "[other]" a section. The NUL is added as a QChar because a string literal would end
    // at it.
    ini.WriteString("s", "search", QString("first\nevil=1\r[other]\rx") + QChar(0) + "y");
    TMemIniFile reread;
    FromBytes(reread, ini.SaveToBytes());
    EXPECT_EQ(reread.ReadSection("s"), QStringList{"search"});
    EXPECT_EQ(reread.ReadString("s", "search", ""), "first evil=1 [other] x y");
    EXPECT_EQ(reread.ReadSections(), QStringList{"s"});
}

TEST_F(MemIniFile, KeysThatWouldReadBackAsSomethingElseAreRefused)
{
    TMemIniFile ini(Path("keys.ini"));
    // Unlike values, keys are refused and not altered, since a changed key could not be found
    // again under its name. Written out, "a=b" would read back as the key a, and the next three as
    // comments or a section.
    for (const char* key : {"", "  ", "a=b", ";comment", "#comment", "[section]", "two\nlines"}) {
        try {
            ini.WriteString("s", key, "v");
            ADD_FAILURE() << "stored the key " << key;
        } catch (const EIniFileError& e) {
            EXPECT_TRUE(e.Message().contains(Path("keys.ini"))) << e.what();
        }
    }
    EXPECT_THROW(ini.WriteString("two\nlines", "k", "v"), EIniFileError);
    // The refused writes must not have created the section s on the way.
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    // Paths are fine as keys.
    ini.WriteString("LastPositions", "/home/u/My Project/a.b;c,d.py", "3,7");
    // A semicolon makes a comment only at the start of a line, so this path may hold one, along
    // with blanks and a comma.
    EXPECT_EQ(ini.ReadString("lastpositions", "/home/u/My Project/a.b;c,d.py", ""), "3,7");
}

TEST_F(MemIniFile, DeletingKeysAndSectionsKeepsTheRestInOrder)
{
    TMemIniFile ini;
    FromBytes(ini, "[a]\n; note\nx=1\ny=2\nz=3\n[b]\nk=v\n[c]\nm=n\n");
    ini.DeleteKey("A", "Y");
    // Deleting a key or section that does not exist does nothing and raises nothing.
    ini.DeleteKey("a", "missing");
    ini.DeleteKey("missing", "x");
    EXPECT_EQ(ini.ReadSection("a"), QStringList({"x", "z"}));
    EXPECT_EQ(ini.ReadString("a", "z", ""), "3");
    ini.EraseSection("B");
    EXPECT_FALSE(ini.SectionExists("b"));
    EXPECT_EQ(ini.ReadString("c", "m", ""), "n");
    // Erasing also gave up the place of b, so writing to it creates a new section at the end,
    // behind c.
    ini.WriteString("b", "new", "1");
    EXPECT_EQ(ini.SaveToBytes(), "[a]\n; note\nx=1\nz=3\n\n[c]\nm=n\n\n[b]\nnew=1\n");
    ini.Clear();
    EXPECT_EQ(ini.SaveToBytes(), "");
}

TEST_F(MemIniFile, StringsAreTheWholeFileAsLines)
{
    TMemIniFile ini;
    ini.SetStrings({"[General]", "a=1", "; c", "", "[Other]", "b= 2"});
    EXPECT_EQ(ini.ReadString("general", "a", ""), "1");
    EXPECT_EQ(ini.ReadString("other", "b", ""), " 2");
    // Comments and blank lines are part of the list, so it comes back just as it was set.
    EXPECT_EQ(ini.GetStrings(), QStringList({"[General]", "a=1", "; c", "", "[Other]", "b= 2"}));
    EXPECT_THROW(ini.SetStrings({"[s]", QString("a=") + QChar(0)}), EIniFileError);
    EXPECT_EQ(ini.ReadString("general", "a", ""), "1"); // a refused text changes nothing
}

TEST_F(MemIniFile, RenameReloadsOnlyWhenAsked)
{
    WriteRaw(Path("other.ini"), "[s]\nfrom=other\n");
    TMemIniFile ini(Path("first.ini"));
    ini.WriteString("s", "from", "memory");

    // Without a reload only the name changes: the text in memory stays, and the next UpdateFile
    // writes it under the new name.
    ini.Rename(Path("copy.ini"), false);
    EXPECT_EQ(ini.FileName(), Path("copy.ini"));
    ini.UpdateFile();
    EXPECT_EQ(ReadAll(Path("copy.ini")), "[s]\nfrom=memory\n");

    // With a reload the text in memory is dropped, unsaved changes included. A name without a file
    // then gives an empty text and no error, as in the constructor.
    ini.Rename(Path("other.ini"), true);
    EXPECT_EQ(ini.ReadString("s", "from", ""), "other");
    ini.Rename(Path("none.ini"), true);
    EXPECT_TRUE(ini.ReadSections().isEmpty());
}

TEST_F(MemIniFile, FailedUpdateRaisesAndKeepsTheOldFile)
{
    // A plain file in the place of a folder makes the write fail whatever rights the process has.
    // Opening the path still succeeds and counts as a missing file; only UpdateFile raises.
    WriteRaw(Path("plain"), "not a folder");
    TMemIniFile ini(Path("plain/settings.ini"));
    ini.WriteString("s", "k", "v");
    try {
        ini.UpdateFile();
        ADD_FAILURE() << "written below a plain file";
    } catch (const EIniFileError& e) {
        EXPECT_TRUE(e.Message().contains(Path("plain/settings.ini"))) << e.what();
    }
    EXPECT_EQ(ReadAll(Path("plain")), "not a folder");

    TMemIniFile unnamed;
    // An object without a file name works in memory, but has nowhere to write, so this raises and
    // does not pass silently.
    EXPECT_THROW(unnamed.UpdateFile(), EIniFileError);
}
