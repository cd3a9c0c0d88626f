// The XML settings store: value paths, the words it reads, and what it refuses.
#include "Platform/AtomicFile.h"
#include "Platform/XmlSettingsStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

TEST(XmlSettingsStore, ReadsValuesByPathUnderWhateverRootTheFileHas)
{
    // The name given here is the root element used on writing. The loaded text has the root other,
    // yet paths start below the root, so a\b still finds its element, and SaveToBytes writes
    // settings again.
    TXmlSettingsStore store("settings");
    store.LoadFromBytes("<other><a><b>text &amp; more</b><n> 42 </n><t>yes</t><f>n</f>"
                        "<w>maybe</w><x>4x</x></a></other>",
                        "f.xml");
    EXPECT_EQ(store.Root().tagName(), "settings");
    EXPECT_EQ(store.ReadString("a\\b", "d"), "text & more");
    EXPECT_EQ(store.ReadString("a\\missing", "d"), "d");
    // Blanks around a number are dropped, so " 42 " reads as 42.
    EXPECT_EQ(store.ReadInteger("a\\n", 0), 42);
    EXPECT_EQ(store.ReadInteger("a\\missing", 7), 7);
    EXPECT_TRUE(store.ReadBool("a\\t", false));
    EXPECT_FALSE(store.ReadBool("a\\f", true));
    EXPECT_TRUE(store.ReadBool("a\\missing", true));
    // The default stands in only for a missing element. One that is present but unreadable, such
    // as maybe for a boolean or 4x for an integer, throws instead of becoming the default.
    EXPECT_THROW(store.ReadBool("a\\w", true), EConvertError);
    EXPECT_THROW(store.ReadInteger("a\\x", 0), EConvertError);
    EXPECT_EQ(store.ReadCount("a\\n", 100), 42);
    // The second argument is the highest count accepted, not a default: 42 passes with a limit of
    // 100 and throws with 41.
    EXPECT_THROW(store.ReadCount("a\\n", 41), EXmlSettingsError);
    EXPECT_TRUE(store.SaveToBytes().contains("<settings>"));
}

TEST(XmlSettingsStore, WritesUtf8ThatReadsBackAndFlushesAtomically)
{
    QTemporaryDir dir;
    TXmlSettingsStore store("history");
    store.WriteString("breakpoints\\Item0\\condition", "a < b && \"c\" ü");
    store.WriteBool("breakpoints\\Item0\\enabled", false);
    store.WriteInteger("breakpoints\\count", 1);
    // The folder meta does not exist yet, so Flush has to create it before it can write.
    const QString file = dir.filePath("meta/project.hst");
    store.Flush(file);
    TXmlSettingsStore back("history");
    ASSERT_TRUE(back.LoadFromFile(file));
    EXPECT_EQ(back.ReadString("breakpoints\\Item0\\condition", ""), "a < b && \"c\" ü");
    EXPECT_EQ(back.ReadString("breakpoints\\Item0\\enabled", ""), "FALSE");
    EXPECT_EQ(back.SaveToBytes(), store.SaveToBytes());
    EXPECT_TRUE(store.SaveToBytes().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    // A file that does not exist is answered with false, not with an exception.
    EXPECT_FALSE(back.LoadFromFile(dir.filePath("none.xml")));
}

TEST(XmlSettingsStore, RefusesWhatASettingsFileNeverHolds)
{
    const struct
    {
        const char* Name;
        QByteArray Bytes;
        // A fragment of the expected message. In the UTF-8 case the opening tag takes offsets 0 to
        // 2, which puts the bad byte at 3; 65 nested elements are one more than the 64 allowed.
        const char* Reason;
    } cases[] = {
        {"not XML", "hello", "line"},
        {"empty", "", "line"},
        {"two roots", "<a/><b/>", "line"},
        {"document type", "<!DOCTYPE a><a/>", "document type"},
        {"undeclared entity", "<a>&x;</a>", "line"},
        {"invalid UTF-8", "<a>\xff</a>", "offset 3"},
        {"too deep", QByteArray("<a>").repeated(65) + QByteArray("</a>").repeated(65),
         "deeper than 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TXmlSettingsStore store("settings");
        try {
            store.LoadFromBytes(c.Bytes, "bad.xml");
            ADD_FAILURE() << "accepted";
        } catch (const EXmlSettingsError& e) {
            EXPECT_TRUE(e.Message().startsWith("\"bad.xml\" is not a valid settings file: "));
            EXPECT_TRUE(e.Message().contains(c.Reason)) << qPrintable(e.Message());
        }
        // A refused load must leave nothing of the rejected text to be found in the store.
        EXPECT_FALSE(store.ElementExists("a"));
    }
}
