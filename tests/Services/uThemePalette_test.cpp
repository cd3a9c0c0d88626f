// The application palette under the shipped themes: the dark one paints the window with its own
// colours, the default one leaves the platform's palette, and switching back restores it.
#include "Editor/ThemeStyle.h"
#include "Services/uGUIThemes.h"
#include "Services/uThemePalette.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QRadioButton>

namespace {

QColor Back(const TIDETheme& aTheme, const char* aStyle)
{
    return TColorToQColor(aTheme.FindStyle(aStyle)->BgColor());
}

QColor Fore(const TIDETheme& aTheme, const char* aStyle)
{
    return TColorToQColor(aTheme.FindStyle(aStyle)->Font().Color);
}

void LoadShipped(TIDETheme& aTheme, const QString& aName)
{
    aTheme.LoadFromFile(
        QDir(VELMOR_BUILD_ROOT "/default_settings/themes").filePath(aName + ".theme.json"));
}

} // namespace

TEST(ThemePalette, TheDarkThemePaintsEveryRoleFromItsStylesAndTheDefaultKeepsThePlatforms)
{
    TIDETheme dark;
    ASSERT_NO_THROW(LoadShipped(dark, "dark"));
    TIDETheme light;
    ASSERT_NO_THROW(LoadShipped(light, "default theme"));
    const QPalette platform = QApplication::palette();

    EXPECT_TRUE(IsDarkTheme(dark));
    EXPECT_FALSE(IsDarkTheme(light));
    EXPECT_EQ(ThemePalette(light, platform), platform);

    const QPalette p = ThemePalette(dark, platform);
    const struct
    {
        QPalette::ColorRole Role;
        QColor Expected;
    } roles[] = {
        {QPalette::Window, Back(dark, "Toolwindow.Content")},
        {QPalette::WindowText, Fore(dark, "Toolwindow.Content")},
        {QPalette::Base, Back(dark, "Editor.Default")},
        {QPalette::Text, Fore(dark, "Editor.Default")},
        {QPalette::ButtonText, Fore(dark, "Toolwindow.Content")},
        {QPalette::Highlight, Back(dark, "Editor.Selection")},
        {QPalette::HighlightedText, Fore(dark, "Editor.Selection")},
    };
    for (const auto& r : roles)
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            EXPECT_EQ(p.color(group, r.Role), r.Expected) << r.Role << " in group " << group;
    // Every surface a style paints is dark, every ink light, and disabled text in between.
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase,
                            QPalette::Button, QPalette::Mid, QPalette::Dark})
        EXPECT_LT(p.color(role).lightness(), 90) << role;
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        EXPECT_GT(p.color(role).lightness(), 170) << role;
    const int disabled = p.color(QPalette::Disabled, QPalette::WindowText).lightness();
    EXPECT_GT(disabled, p.color(QPalette::Window).lightness());
    EXPECT_LT(disabled, p.color(QPalette::WindowText).lightness());
}

TEST(ThemePalette, SwitchingBetweenTheThemesSetsAndRestoresTheApplicationPalette)
{
    TIDETheme dark;
    ASSERT_NO_THROW(LoadShipped(dark, "dark"));
    TIDETheme light;
    ASSERT_NO_THROW(LoadShipped(light, "default theme"));
    const QPalette platform = QApplication::palette();

    ApplyThemeToApplication(&dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Back(dark, "Toolwindow.Content"));
    ApplyThemeToApplication(&light);
    EXPECT_EQ(QApplication::palette(), platform);
    ApplyThemeToApplication(&dark);
    ApplyThemeToApplication(nullptr);
    EXPECT_EQ(QApplication::palette(), platform);
}

// Under the dark theme an empty check box and radio button still show their outline against the
// window; under the default theme the platform's drawing stays.
TEST(ThemePalette, CheckBoxesAndRadioButtonsShowOnTheDarkWindow)
{
    TIDETheme dark;
    ASSERT_NO_THROW(LoadShipped(dark, "dark"));
    ApplyThemeToApplication(&dark);
    const QColor window = QApplication::palette().color(QPalette::Window);
    QCheckBox check("Case sensitivity");
    QRadioButton radio("Files in current project");
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{&check, &radio}) {
        SCOPED_TRACE(button->text().toStdString());
        button->adjustSize();
        const QImage image = button->grab().toImage();
        // The indicator sits at the left, as high as the text.
        int contrast = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < qMin(image.width(), image.height()); ++x)
                contrast =
                    qMax(contrast, qAbs(image.pixelColor(x, y).lightness() - window.lightness()));
        EXPECT_GE(contrast, 60);
    }
    ApplyThemeToApplication(nullptr);
}
