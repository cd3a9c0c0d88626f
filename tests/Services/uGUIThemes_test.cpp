/*
 * Exercises theme files and the collection that lists, loads, saves and switches themes, without
 * opening an editor. Most tests write a theme file as text, name it in an in-memory INI under
 * General, themes.current, and call LoadFromDisk. They then look at the current theme and the
 * reported lines, call SaveToDisk and compare the bytes on disk. The folder comes from the global
 * AppPaths, so it has to be emptied between tests and between the cases of a table. Two tests
 * outside the fixture cover copying a style and the shipped themes.
 */
#include "Editor/ThemeStyle.h"
#include "Platform/Exception.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uJson.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "Services/uServiceManager.h"
#include "support/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <vector>

namespace {

// A private settings folder with its themes folder, and a themes collection that records the
// lines it reports.
class ThemesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The services start before the folder is emptied, so whatever start-up puts there is
        // removed as well.
        InitializeCoreServices();
        // The seeded folder holds the shipped themes; these tests start from an empty one.
        QDir(AppPaths.ThemesFolder).removeRecursively();
        // Removing the folder recursively takes the folder itself too, and QFile does not create
        // missing directories.
        QDir().mkpath(AppPaths.ThemesFolder);
        fThemes.OnError = [this](const QString& aLine) { fErrors << aLine; };
    }

    void TearDown() override { FreeServiceManager(); }

    // The folder and the name are joined without a separator, so ThemesFolder has to end in one.
    // "Copy" becomes Copy.theme.json in that folder.
    static QString ThemeFile(const QString& aName)
    {
        return AppPaths.ThemesFolder + aName + ".theme.json";
    }

    // A failed ASSERT leaves only this helper; the calling test runs on. The file is closed when f
    // goes out of scope, so the bytes are on disk on return.
    static void WriteFile(const QString& aPath, const QByteArray& aContent)
    {
        QFile f(aPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(aContent);
    }

    // A missing file gives a marker text, so it cannot be mistaken for an empty one in a
    // comparison.
    static QByteArray ReadFile(const QString& aPath)
    {
        QFile f(aPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The names come in collection order, so comparing the list checks the order too.
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < fThemes.Count(); ++i)
            names << fThemes.GetTheme(i)->DisplayName();
        return names;
    }

    // Declared first, so it is built before the collection and destroyed after it.
    TCoreTestHome fHome;
    TMemIniFile fIni;
    TIDEThemes fThemes;
    QStringList fErrors;
};

// One style element with every member, Booleans as the writer writes them.
QByteArray StyleJson(const QByteArray& aName, const QByteArray& aExtraMembers = {})
{
    // The name and the extra members are pasted in unescaped, and the extras must bring their own
    // leading comma. Some cases below replace the text "Hidden": false, so its spacing matters.
    return "{\"DisplayName\": \"" + aName +
           "\", \"Hidden\": false, \"MultiLineBorder\": false, \"ReadOnly\": false" +
           aExtraMembers + "}";
}

// Several styles have to be joined with commas by the caller; an empty argument gives an empty
// list.
QByteArray ThemeJson(const QByteArray& aStyles)
{
    return "{\"description\": \"test\", \"styles\": [" + aStyles + "]}";
}

} // namespace

// Sets one style to unusual values, adds another, and then compares every style in the theme, so
// damage to an untouched style shows as well.
TEST_F(ThemesTest, EveryStyleValueButTheDescriptionSurvivesSavingAndLoading)
{
    TIDETheme* theme = fThemes.CreateNewTheme("Round Trip", nullptr);
    // Accents, a slash, quotes and a backslash all test the escaping. The literal is split because
    // a hex escape swallows every hex digit after it: \xa9 followed directly by e would be read as
    // one longer number.
    theme->SetDescription(QString::fromUtf8("Nuit \xc3\xa9toil\xc3\xa9"
                                            "e / \"quoted\" \\"));
    TceThemeStyle* style = theme->FindStyle("Editor.Default");
    ASSERT_NE(style, nullptr);
    // The built-in Editor.Default has a white background, ftFontAttr and vaCenter. The values here
    // differ, so a member lost on the way would come back as the built-in one and fail.
    style->SetBgColor(RGBColor(0x12, 0x34, 0x56));
    style->SetFormatType(ftCustomFont);
    style->SetVertAlignment(vaBottom);
    style->SetHidden(true);
    style->SetMultiLineBorder(true);
    style->SetReadOnly(true);
    style->SetChangeCase(ccTitle);
    // The flags are a bit set indexed by the enum, so each member is shifted into place.
    style->SetFormatFlags((1u << ffBold) | (1u << ffVertAlign));
    style->SetExtraValues({"one=1", "two=\xc3\xa4"});
    // Each side gets its own line type and colour, for example (0, 128, 255) for side 0 and (48,
    // 128, 252) for side 3, so mixed-up sides are noticed.
    for (int i = 0; i < 4; ++i) {
        style->SetBorderType(i, static_cast<TceBorderLineType>(blDash + i));
        style->SetBorderColor(i, RGBColor(i * 16, 0x80, 0xFF - i));
    }
    style->Font().Name = "DejaVu Sans Mono";
    // A negative height checks that the sign survives.
    style->Font().Height = -17;
    style->Font().Color = RGBColor(0xAB, 0xCD, 0xEF);
    style->Font().Style = (1u << fsItalic) | (1u << fsStrikeOut);
    style->Font().Charset = 204;
    // A style that is not built in has to be added again by the reader. Its empty flag set must
    // come back empty and not as a default.
    TceThemeStyle* extra = theme->StyleCollection().Add();
    extra->SetDisplayName("Custom.Style");
    extra->SetFormatFlags(0);

    theme->SaveToFile(theme->Path());
    const QByteArray text = ReadFile(theme->Path());
    // Where char is signed, a byte from 0x80 up would be negative and pass the comparison, hence
    // the cast.
    for (const char c : text)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << "the file is pure ASCII";

    // A new theme already holds the built-in styles, and loading changes them in place or adds to
    // them.
    TIDETheme loaded;
    loaded.LoadFromFile(theme->Path());
    EXPECT_EQ(loaded.Description(), theme->Description());
    // The loop indexes both themes with one counter, so unequal counts must end the test here.
    ASSERT_EQ(loaded.StyleCount(), theme->StyleCount());
    for (int i = 0; i < theme->StyleCount(); ++i) {
        const TceThemeStyle& a = *theme->GetStyle(i);
        const TceThemeStyle& b = *loaded.GetStyle(i);
        SCOPED_TRACE(a.DisplayName().toStdString());
        EXPECT_EQ(b.DisplayName(), a.DisplayName());
        // Colours are written as RGB: system colours come back as what they stood for.
        EXPECT_EQ(b.BgColor(), a.BgColor() == clNone ? clNone : ColorToRGB(a.BgColor()));
        EXPECT_EQ(b.FormatType(), a.FormatType());
        EXPECT_EQ(b.VertAlignment(), a.VertAlignment());
        EXPECT_EQ(b.Hidden(), a.Hidden());
        EXPECT_EQ(b.MultiLineBorder(), a.MultiLineBorder());
        EXPECT_EQ(b.ReadOnly(), a.ReadOnly());
        EXPECT_EQ(b.ChangeCase(), a.ChangeCase());
        EXPECT_EQ(b.FormatFlags(), a.FormatFlags());
        EXPECT_EQ(b.ExtraValues(), a.ExtraValues());
        for (int side = 0; side < 4; ++side) {
            EXPECT_EQ(b.BorderType(side), a.BorderType(side));
            EXPECT_EQ(b.BorderColor(side), ColorToRGB(a.BorderColor(side)));
        }
        EXPECT_EQ(b.Font().Name, a.Font().Name);
        EXPECT_EQ(b.Font().Height, a.Font().Height);
        // clNone means no colour at all, so it is kept as it is and not turned into RGB.
        EXPECT_EQ(b.Font().Color, a.Font().Color == clNone ? clNone : ColorToRGB(a.Font().Color));
        EXPECT_EQ(b.Font().Style, a.Font().Style);
        EXPECT_EQ(b.Font().Charset, a.Font().Charset);
    }
}

// Checks the JSON in memory, without a file. The first and the last built-in style are sampled,
// which also fixes their order in the list.
TEST_F(ThemesTest, WritesTheMembersAsTheirNamesAndColoursAsText)
{
    TIDETheme* theme = fThemes.CreateNewTheme("Names", nullptr);
    const TJSONValue json = theme->ToJson();
    EXPECT_EQ(json.S("options.version"), "1.0");
    const TJSONValue& style = json.A("styles").At(0);
    EXPECT_EQ(style.S("DisplayName"), "Editor.Default");
    EXPECT_EQ(style.S("BgColor"), "#FFFFFF");
    EXPECT_EQ(style.S("FormatType"), "ftFontAttr");
    EXPECT_EQ(style.S("VertAlignment"), "vaCenter");
    // The reader refuses a style without its Booleans, so the writer has to put them out as real
    // JSON Booleans.
    EXPECT_TRUE(style.Member("Hidden").IsBoolean());
    // A flag set becomes one string of enum names, separated by a comma and a space, in enum
    // order.
    EXPECT_EQ(style.S("FormatFlags"),
              "ffBold, ffItalic, ffUnderline, ffStrikeOut, ffReadOnly, ffHidden, ffFontName, "
              "ffFontSize, ffFontCharset, ffVertAlign");
    EXPECT_EQ(style.O("Font").S("Name"), "Courier New");
    const TJSONValue& last = json.A("styles").At(json.A("styles").Count() - 1);
    EXPECT_EQ(last.S("DisplayName"), "Toolwindow.Content");
    EXPECT_EQ(last.S("BgColor"), "#F5F5ED");
    EXPECT_EQ(last.S("FormatType"), "ftColor");
}

TEST_F(ThemesTest, ReadsLenientTextAndKeepsWhatTheFileLeavesOut)
{
    // Covers a comment, bare member names, single quotes and trailing commas, then Booleans given
    // as text or as 1 and 0. One flag set has brackets and the other has none.
    WriteFile(ThemeFile("lenient"),
              "// a comment\n{description: 'soft', styles: [\n"
              "  {DisplayName: 'editor.default', BgColor: '#102030', Hidden: 'FALSE',"
              "   MultiLineBorder: 1, ReadOnly: 0, FormatType: 'ftNoSuchType',"
              "   FormatFlags: '[ffBold, ffItalic]', Font: {Name: 'Mono', Height: 12,"
              "   Color: '#A0B0C0', Style: 'fsBold'}},\n"
              "  {DisplayName: 'Brand.New', Hidden: true, MultiLineBorder: false,"
              "   ReadOnly: false},\n"
              "]}\n");
    TIDETheme theme;
    theme.LoadFromFile(ThemeFile("lenient"));
    EXPECT_EQ(theme.Description(), "soft");
    // The lookup ignores case, so the built-in name finds the style that the file renamed.
    const TceThemeStyle* style = theme.FindStyle("Editor.Default");
    ASSERT_NE(style, nullptr);
    // The name is taken as the file spells it.
    EXPECT_EQ(style->DisplayName(), "editor.default");
    EXPECT_EQ(style->BgColor(), RGBColor(0x10, 0x20, 0x30));
    EXPECT_TRUE(style->MultiLineBorder());
    EXPECT_EQ(style->FormatType(), ftFontAttr) << "an unknown name keeps the value";
    // The set in the file replaces the built-in one, which has ten flags; it is not merged into
    // it.
    EXPECT_EQ(style->FormatFlags(), (1u << ffBold) | (1u << ffItalic));
    EXPECT_EQ(style->Font().Color, RGBColor(0xA0, 0xB0, 0xC0));
    EXPECT_EQ(style->Font().Style, 1u << fsBold);
    // Untouched styles keep their built-in values.
    EXPECT_EQ(theme.FindStyle("Toolwindow.Content")->BgColor(), RGBColor(245, 245, 237));
    // A name that matches no built-in style is appended, so it stands last.
    const TceThemeStyle* added = theme.GetStyle(theme.StyleCount() - 1);
    EXPECT_EQ(added->DisplayName(), "Brand.New");
    EXPECT_TRUE(added->Hidden());
}

// Each file names the current theme. A file the reader refuses is reported with the load error
// line, its theme leaves the list, the default theme takes over and the file is never written.
TEST_F(ThemesTest, ABadThemeFileIsReportedDroppedAndLeftAsItIs)
{
    struct TCase
    {
        const char* Name;
        QByteArray Content;
        const char* Detail; // part of the error details
    };
    // The text is a valid theme followed by a very long comment, so the parser would have no
    // objection and only the size limit can refuse it.
    QByteArray huge = ThemeJson(StyleJson("Editor.Default")) + "\n//";
    huge += QByteArray(TIDETheme::MaxFileSize, 'x');
    QByteArray many;
    // The loop includes MaxStyles itself, which makes one style more than the limit. The first one
    // gets no comma in front.
    for (int i = 0; i <= TIDETheme::MaxStyles; ++i)
        many += (i ? "," : "") + StyleJson("S" + QByteArray::number(i));
    // Detail shows which check refused the file: the parser, the Boolean conversion or one of the
    // limits. A missing Hidden is reported as an empty value, and the 600 nested brackets are
    // balanced, so only their depth is at fault.
    const TCase cases[] = {
        {"not json", "{\"styles\": [", "JSON"},
        {"plain garbage", "\x01\x02\xff", "JSON"},
        {"an array", "[1, 2, 3]", "JSON object"},
        {"missing hidden",
         ThemeJson("{\"DisplayName\": \"Editor.Default\", \"MultiLineBorder\": false, "
                   "\"ReadOnly\": false}"),
         "'' is not a valid boolean value"},
        {"hidden not boolean",
         ThemeJson(StyleJson("X").replace("\"Hidden\": false", "\"Hidden\": \"maybe\"")),
         "'maybe' is not a valid boolean value"},
        {"hidden an object",
         ThemeJson(StyleJson("X").replace("\"Hidden\": false", "\"Hidden\": {}")),
         "is not a valid boolean value"},
        {"too deep", QByteArray(600, '[') + QByteArray(600, ']'), "JSON"},
        {"huge", huge, "too large"},
        {"too many styles", ThemeJson(many), "at most"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(AppPaths.ThemesFolder).removeRecursively();
        QDir().mkpath(AppPaths.ThemesFolder);
        // Each case gets its own collection, error list and INI, so nothing reported or listed for
        // one case reaches the next.
        TIDEThemes themes;
        QStringList errors;
        themes.OnError = [&errors](const QString& aLine) { errors << aLine; };
        WriteFile(ThemeFile(c.Name), c.Content);
        TMemIniFile ini;
        // Only the current theme's file is parsed, so the bad file has to be named here for the
        // reader to meet it.
        ini.WriteString("General", "themes.current", c.Name);

        themes.LoadFromDisk(ini);

        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error loading theme: \"%1\" It will be "
                                                        "ignored. Error details: ")
                                             .arg(c.Name)))
            << errors[0].left(200).toStdString();
        EXPECT_TRUE(errors[0].contains(c.Detail)) << errors[0].left(200).toStdString();
        EXPECT_EQ(themes.FindTheme(c.Name), nullptr);
        ASSERT_NE(themes.CurrentTheme(), nullptr);
        EXPECT_EQ(themes.CurrentTheme()->DisplayName(), "default theme");
        // The folder holds no default theme file, so these styles are the built-in ones.
        EXPECT_NE(themes.CurrentTheme()->FindStyle("Editor.Default"), nullptr);

        // Saving must not touch the refused file, but it does replace its name in the INI, so the
        // next load starts from the default theme.
        themes.SaveToDisk(ini);
        EXPECT_EQ(ReadFile(ThemeFile(c.Name)), c.Content) << "the file is left untouched";
        EXPECT_EQ(ini.ReadString("General", "themes.current", ""), "default theme");
    }
}

// Members of the wrong kind read the forgiving way: the theme loads.
TEST_F(ThemesTest, MembersOfTheWrongKindReadAsEmptyOrZero)
{
    struct TCase
    {
        const char* Name;
        QByteArray Content;
    };
    // The cases put a number where a list belongs, a string for an object, text and 1e99 for
    // integers, a list for a colour and an unknown border name. StyleJson still supplies the
    // Booleans, because those are read strictly.
    const TCase cases[] = {
        {"styles a number", "{\"description\": 5, \"styles\": 5}"},
        {"font a string", ThemeJson(StyleJson("Editor.Default", ", \"Font\": \"big\""))},
        {"height text",
         ThemeJson(
             StyleJson("Editor.Default", ", \"Font\": {\"Height\": \"tall\", \"Charset\": 1e99}"))},
        {"bad colours", ThemeJson(StyleJson("Editor.Default", ", \"BgColor\": [1], "
                                                              "\"BorderTypeLeft\": \"blNope\""))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(ThemeFile(c.Name), c.Content);
        TIDETheme theme;
        EXPECT_NO_THROW(theme.LoadFromFile(ThemeFile(c.Name)));
        // The built-in styles are there even when the file has no usable list.
        EXPECT_NE(theme.FindStyle("Editor.Default"), nullptr);
    }
}

// The fallback has the same name as the broken file, so a plain save of the current theme would
// land on exactly that file.
TEST_F(ThemesTest, AnUnreadableDefaultThemeIsReportedAndNeverWrittenOver)
{
    // The first style is complete; the second has no Booleans, and that makes the reader refuse
    // the whole file.
    const QByteArray broken = ThemeJson(StyleJson("Editor.Default") + ", {\"DisplayName\": 1}");
    WriteFile(ThemeFile("default theme"), broken);

    fThemes.LoadFromDisk(fIni);

    ASSERT_NE(fThemes.CurrentTheme(), nullptr);
    EXPECT_EQ(fThemes.CurrentTheme()->DisplayName(), "default theme");
    ASSERT_EQ(fErrors.size(), 1);
    EXPECT_TRUE(fErrors[0].startsWith("Error loading theme: \"default theme\""));
    // The theme in memory is usable and current, yet it must not replace the user's file, which
    // may still be repaired by hand.
    fThemes.SaveToDisk(fIni);
    EXPECT_EQ(ReadFile(ThemeFile("default theme")), broken);
}

TEST_F(ThemesTest, AnEmptyFolderGivesTheDefaultThemeWhichTheFirstSaveWrites)
{
    // The INI is empty as well, so no theme is named and the built-in default is used.
    fThemes.LoadFromDisk(fIni);

    EXPECT_EQ(Names(), QStringList({"default theme"}));
    EXPECT_TRUE(fErrors.isEmpty()) << "a missing default file is silent";
    // Loading alone must not create the file; that is left to the save below.
    EXPECT_FALSE(QFileInfo::exists(ThemeFile("default theme")));
    fThemes.SaveToDisk(fIni);
    EXPECT_TRUE(QFileInfo::exists(ThemeFile("default theme")));
    EXPECT_EQ(fIni.ReadString("General", "themes.current", ""), "default theme");
}

TEST_F(ThemesTest, ListsFilesByTheirNamesAndLoadsOnlyTheCurrentOne)
{
    // The file name has capitals and the INI entry has none, so finding the theme depends on a
    // lookup that ignores case.
    WriteFile(ThemeFile("Dark Blue"),
              ThemeJson(StyleJson("Editor.Default", ", \"BgColor\": \"#000080\"")));
    WriteFile(ThemeFile("other"), "not even json");
    // This ends in .json but not in .theme.json, so it must not be listed.
    WriteFile(AppPaths.ThemesFolder + "notes.json", "{}");
    fIni.WriteString("General", "themes.current", "dark blue");

    fThemes.LoadFromDisk(fIni);

    // With a usable current theme, no default theme is added to the list.
    EXPECT_EQ(Names(), QStringList({"Dark Blue", "other"}));
    ASSERT_EQ(fThemes.CurrentTheme(), fThemes.FindTheme("DARK BLUE"));
    // The path keeps the spelling of the file, not that of the INI entry.
    EXPECT_EQ(fThemes.CurrentTheme()->Path(), ThemeFile("Dark Blue"));
    EXPECT_EQ(fThemes.CurrentTheme()->FindStyle("Editor.Default")->BgColor(), RGBColor(0, 0, 0x80));
    // A theme that is not current is known by its file name only; its styles have not been read.
    EXPECT_FALSE(fThemes.FindTheme("other")->FullyLoaded());
    EXPECT_TRUE(fErrors.isEmpty()) << "the broken theme was never read";

    fThemes.SaveToDisk(fIni);
    EXPECT_EQ(ReadFile(ThemeFile("other")), "not even json") << "never loaded, never written";
}

TEST_F(ThemesTest, ACloneIsWrittenUnderItsOwnNameEvenIfNeverCurrent)
{
    fThemes.LoadFromDisk(fIni);
    TIDETheme* base = fThemes.CurrentTheme();
    // Changed before the copy is made, so the copy has to take the live value and not the built-in
    // one.
    base->FindStyle("Editor.Gutter")->SetBgColor(RGBColor(1, 2, 3));
    TIDETheme* copy = fThemes.CreateNewTheme("Copy", base);

    EXPECT_EQ(copy->Path(), ThemeFile("Copy"));
    EXPECT_EQ(copy->StyleCount(), base->StyleCount());
    fThemes.SaveToDisk(fIni);
    TIDETheme check;
    check.LoadFromFile(ThemeFile("Copy"));
    EXPECT_EQ(check.FindStyle("Editor.Gutter")->BgColor(), RGBColor(1, 2, 3));
    // The theme names differ in length, so equal sizes show that the name is not part of the
    // content.
    EXPECT_EQ(ReadFile(ThemeFile("default theme")).size(), ReadFile(ThemeFile("Copy")).size());
}

// Saving at every exit must not rebuild a theme nobody touched, yet every kind of change must
// still reach the file. The unchanged file is written in a form a rewrite would not keep.
TEST_F(ThemesTest, OnlyAThemeThatChangedSinceItWasReadIsWrittenAgain)
{
    // Each entry pairs a label with one kind of change, and a null function stands for none.
    // Font() hands out a reference, so the font change passes through no setter and must be
    // noticed some other way.
    const std::vector<std::pair<const char*, std::function<void(TIDETheme&)>>> changes = {
        {"nothing", nullptr},
        {"a colour",
         [](TIDETheme& t) { t.FindStyle("Editor.Gutter")->SetBgColor(RGBColor(1, 2, 3)); }},
        {"a flag", [](TIDETheme& t) { t.FindStyle("Editor.Gutter")->SetHidden(true); }},
        {"a font member", [](TIDETheme& t) { t.FindStyle("Editor.Gutter")->Font().Height = 17; }},
        {"the extra values",
         [](TIDETheme& t) { t.FindStyle("Editor.Gutter")->SetExtraValues({"x=1"}); }},
        {"the description", [](TIDETheme& t) { t.SetDescription("changed"); }},
        {"a new style", [](TIDETheme& t) { t.StyleCollection().Add()->SetDisplayName("Extra"); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        const QByteArray onDisk =
            ThemeJson(StyleJson("Editor.Default", ", \"BgColor\": \"#000080\""));
        WriteFile(ThemeFile("default theme"), onDisk);
        // A new collection reads the file again in each round, so earlier changes do not count as
        // changes here.
        TIDEThemes themes;
        themes.LoadFromDisk(fIni);
        ASSERT_TRUE(themes.CurrentTheme());
        themes.SaveToDisk(fIni);
        ASSERT_EQ(ReadFile(ThemeFile("default theme")), onDisk) << "unchanged, so not rebuilt";

        // An empty std::function tests as false, so the first entry ends after the check that
        // nothing was written.
        if (!change)
            continue;
        change(*themes.CurrentTheme());
        themes.SaveToDisk(fIni);
        TIDETheme check;
        check.LoadFromFile(ThemeFile("default theme"));
        // The whole JSON text is compared, so one check serves every kind of change.
        EXPECT_EQ(check.ToJson().ToJSON(), themes.CurrentTheme()->ToJson().ToJSON());
        // Written once, it is not written again until the next change.
        WriteFile(ThemeFile("default theme"), "{}");
        // The marker text is something a save would never produce, so finding it afterwards proves
        // that the file was left alone.
        themes.SaveToDisk(fIni);
        EXPECT_EQ(ReadFile(ThemeFile("default theme")), "{}");
    }
}

// The theme the settings name is parsed ahead, on a worker; loading takes that parse only while
// the file still holds the text it was made from. Each case changes things after the worker has
// finished and before the load.
TEST_F(ThemesTest, APrefetchedParseIsTakenOnlyWhileTheFileHoldsItsText)
{
    // Both texts have the same length and differ only in the colour, so the file size cannot give
    // the change away and the loaded colour tells which text was used.
    const QByteArray blue = ThemeJson(StyleJson("Editor.Default", ", \"BgColor\": \"#000080\""));
    const QByteArray maroon = ThemeJson(StyleJson("Editor.Default", ", \"BgColor\": \"#800000\""));
    ASSERT_EQ(blue.size(), maroon.size());
    struct TCase
    {
        const char* Name;
        QByteArray Before;            // "blue"'s file when the worker reads it
        std::function<void()> Change; // then this
        const char* LoadedName;       // the theme the settings name at the load
        const char* Theme;            // the current theme after the load
        QColor Colour;                // its "Editor.Default" background
        const char* Error;            // part of the one line reported, or none
    };
    // Builds a change that swaps the content but leaves size and time as they were. The content is
    // captured by value, because the returned function runs after this call has ended.
    const auto keepTime = [](const QByteArray& aContent) {
        return [aContent] {
            QFile f(ThemeFile("blue"));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // The time is read before the write, which would otherwise move it.
            const QDateTime time = f.fileTime(QFileDevice::FileModificationTime);
            f.write(aContent);
            // ReadWrite does not empty the file on opening, so the length is set to that of the
            // new content.
            f.resize(aContent.size());
            ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
        };
    };
    // Navy means the text the worker read, maroon means text that was put there later or the red
    // theme. In the mended case the worker met broken text, and that failure must not be reported.
    // An invalid QColor skips the colour check.
    const TCase cases[] = {
        {"untouched", blue, nullptr, "blue", "blue", RGBColor(0, 0, 0x80), nullptr},
        {"same size and time, other text", blue, keepTime(maroon), "blue", "blue",
         RGBColor(0x80, 0, 0), nullptr},
        {"broken since", blue, [] { WriteFile(ThemeFile("blue"), "{\"styles\": ["); }, "blue",
         "default theme", QColor(), "It will be ignored"},
        {"mended since", "{\"styles\": [", [&] { WriteFile(ThemeFile("blue"), maroon); }, "blue",
         "blue", RGBColor(0x80, 0, 0), nullptr},
        {"removed since", blue, [] { QFile::remove(ThemeFile("blue")); }, "blue", "default theme",
         QColor(), nullptr},
        {"another theme named at the load", blue, nullptr, "red", "red", RGBColor(0x80, 0, 0),
         nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(AppPaths.ThemesFolder).removeRecursively();
        QDir().mkpath(AppPaths.ThemesFolder);
        WriteFile(ThemeFile("blue"), c.Before);
        WriteFile(ThemeFile("red"), maroon);
        TIDEThemes themes;
        QStringList errors;
        themes.OnError = [&errors](const QString& aLine) { errors << aLine; };
        TMemIniFile ini;
        ini.WriteString("General", "themes.current", "blue");
        themes.PrefetchCurrent(ini);
        // Waiting here puts the change strictly after the worker's read, so the outcome does not
        // depend on timing.
        themes.WaitForPrefetch();
        if (c.Change)
            c.Change();
        // Only the last case names a theme other than the one parsed ahead; the others write the
        // same name again.
        ini.WriteString("General", "themes.current", c.LoadedName);

        themes.LoadFromDisk(ini);

        ASSERT_NE(themes.CurrentTheme(), nullptr);
        EXPECT_EQ(themes.CurrentTheme()->DisplayName(), c.Theme);
        if (c.Colour.isValid()) {
            EXPECT_EQ(themes.CurrentTheme()->FindStyle("Editor.Default")->BgColor(), c.Colour);
        }
        if (c.Error) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].contains(c.Error)) << errors[0].toStdString();
        } else {
            // A removed file and an outdated failed parse both have to pass in silence.
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        }
    }
}

// The name becomes part of a path under the themes folder, so "../escape" would be written outside
// it. Both kinds of slash are refused on every platform.
TEST_F(ThemesTest, RefusesThemeNamesThatAreNotFileNames)
{
    for (const char* name : {"", "..", "a/b", "../escape", "x\\y"})
        EXPECT_THROW(fThemes.CreateNewTheme(name, nullptr), EThemeError) << name;
    // A refused name must not leave a half-made theme in the list.
    EXPECT_EQ(fThemes.Count(), 0);
}

TEST_F(ThemesTest, ObserversAreToldInOrderUntilUnregistered)
{
    QStringList log;
    // The returned token is the only way to remove this observer later.
    const int first = fThemes.RegisterEventObserver(
        [&log](TIDETheme* aTheme) { log << "first " + aTheme->DisplayName(); });
    fThemes.RegisterEventObserver(
        [&log](TIDETheme* aTheme) { log << "second " + aTheme->DisplayName(); });
    // Loading makes a theme current, so it tells the observers just as an explicit switch does.
    fThemes.LoadFromDisk(fIni);
    EXPECT_EQ(log, QStringList({"first default theme", "second default theme"}));

    fThemes.UnregisterEventObserver(first);
    log.clear();
    fThemes.SetCurrentTheme(fThemes.CreateNewTheme("night", nullptr));
    EXPECT_EQ(log, QStringList({"second night"}));
    // A token is good for one removal; giving it back a second time raises an assertion failure.
    EXPECT_THROW(fThemes.UnregisterEventObserver(first), EAssertionFailed);
}

// Every member gets a value of its own before the copy, so one that Assign left out would show up
// in b.
TEST(ThemeStyle, AssignCopiesEveryValue)
{
    TceThemeStyle a;
    a.SetDisplayName("A");
    a.SetDescription("described");
    a.SetBgColor(clRed);
    a.SetFormatType(ftBackGround);
    a.SetVertAlignment(vaTop);
    a.SetHidden(true);
    a.SetReadOnly(true);
    a.SetMultiLineBorder(true);
    a.SetChangeCase(ccLower);
    a.SetBorderType(2, blWavyLine);
    a.SetBorderColor(2, clBlue);
    a.SetFormatFlags(1u << ffHidden);
    a.SetExtraValues({"x"});
    a.Font().Name = "Other";
    TceThemeStyle b;
    b.Assign(a);
    EXPECT_EQ(b.DisplayName(), "A");
    // Assign takes the description along, which the saving and loading test does not compare.
    EXPECT_EQ(b.Description(), "described");
    EXPECT_EQ(b.BgColor(), clRed);
    EXPECT_EQ(b.FormatType(), ftBackGround);
    EXPECT_EQ(b.VertAlignment(), vaTop);
    EXPECT_TRUE(b.Hidden());
    EXPECT_TRUE(b.ReadOnly());
    EXPECT_TRUE(b.MultiLineBorder());
    EXPECT_EQ(b.ChangeCase(), ccLower);
    EXPECT_EQ(b.BorderType(2), blWavyLine);
    EXPECT_EQ(b.BorderColor(2), clBlue);
    EXPECT_EQ(b.FormatFlags(), 1u << ffHidden);
    EXPECT_EQ(b.ExtraValues(), QStringList({"x"}));
    // Compares the fonts as a whole, although only the name was changed.
    EXPECT_EQ(b.Font(), a.Font());
    // Borders outside 0..3 read as none and take nothing.
    b.SetBorderType(4, blSolid);
    // There are four sides, so 4 is the first index past the end and -1 the last one before the
    // start. The attempt to set side 4 is ignored.
    EXPECT_EQ(b.BorderType(4), blNone);
    EXPECT_EQ(b.BorderColor(-1), 0);
}

// Reads the themes from the build tree and needs no services or private folder.
TEST(ShippedThemes, EachLoadsWithoutErrorAndTheDarkOneIsDark)
{
    const QDir folder(VELMOR_BUILD_ROOT "/default_settings/themes");
    const QStringList files = folder.entryList({"*.theme.json"}, QDir::Files, QDir::Name);
    // The list is exact and sorted by name, so adding or renaming a shipped theme means changing
    // it here.
    ASSERT_EQ(files, QStringList({"dark.theme.json", "default theme.theme.json"}));
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        TIDETheme theme;
        ASSERT_NO_THROW(theme.LoadFromFile(folder.filePath(file)));
        // Lightness runs from 0 to 255.
        const int paper = TColorToQColor(theme.FindStyle("Editor.Default")->BgColor()).lightness();
        const int ink = TColorToQColor(theme.FindStyle("Editor.Default")->Font().Color).lightness();
        if (file.startsWith("dark")) {
            EXPECT_LT(paper, 60);
        }
        // The absolute difference works for dark on light and light on dark alike. Paper at 30
        // with ink at 212 gives 182 and passes.
        EXPECT_GT(std::abs(paper - ink), 120);
    }
}
