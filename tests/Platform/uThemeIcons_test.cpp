// The drawn icons stand in wherever the desktop's theme has none.
#include "Platform/uThemeIcons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>

namespace {

// Counts every pixel that is not fully transparent, so the faint pixels of smoothed edges are
// included.
int OpaquePixels(const QImage& aImage)
{
    int count = 0;
    for (int y = 0; y < aImage.height(); ++y)
        for (int x = 0; x < aImage.width(); ++x)
            count += qAlpha(aImage.pixel(x, y)) > 0;
    return count;
}

TEST(ThemeIcons, EveryDrawnIconPaintsAtEverySizeAndScale)
{
    // With no names the loop below would check nothing and the test would pass.
    ASSERT_FALSE(DrawnIconNames().isEmpty());
    for (const QString& name : DrawnIconNames()) {
        const QIcon icon = DrawnIcon(name);
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        for (int size : {16, 32})
            for (qreal scale : {1.0, 2.0}) {
                const QPixmap pixmap = icon.pixmap(QSize(size, size), scale);
                const QImage image = pixmap.toImage();
                // The image is measured in device pixels: size 16 at scale 2.0 must give 32, not a
                // small image left for the caller to stretch.
                EXPECT_EQ(image.width(), qRound(size * scale)) << name.toStdString();
                // Something drawn, and not a filled square.
                const int opaque = OpaquePixels(image);
                // At 16 by 16 this asks for more than 256 / 20 = 12 pixels, few enough for a thin
                // glyph.
                EXPECT_GT(opaque, image.width() * image.height() / 20) << name.toStdString();
                EXPECT_LT(opaque, image.width() * image.height()) << name.toStdString();
            }
    }
}

TEST(ThemeIcons, DisabledIconsAreGrey)
{
    const QIcon icon = DrawnIcon("media-record");
    const QImage normal = icon.pixmap(16, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(16, QIcon::Disabled).toImage();
    // The middle of a 16 pixel icon, which lies inside the red part of this one.
    const QColor centreNormal = normal.pixelColor(8, 8);
    const QColor centreDisabled = disabled.pixelColor(8, 8);
    EXPECT_GT(centreNormal.red(), centreNormal.green() + 100);
    // Equal red and green stand for grey here; the lower alpha checked next makes the icon fainter
    // as well.
    EXPECT_EQ(centreDisabled.red(), centreDisabled.green());
    EXPECT_LT(centreDisabled.alpha(), centreNormal.alpha());
}

// The glyphs of one colour (application menu, More.., minimise, ...) take the window's text
// colour, so that a dark palette shows them light; coloured icons keep their colours.
TEST(ThemeIcons, MonochromeGlyphsTakeTheTextColourOfThePalette)
{
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow.
    const QPalette before = QApplication::palette();
    const struct
    {
        const char* Name;
        bool FollowsText;
    } cases[] = {
        {"open-menu", true},     {"view-more", true},       {"go-up", true},
        {"go-down", true},       {"view-fullscreen", true}, {"format-text-pilcrow", true},
        {"media-record", false},
    };
    // One light and one dark colour, so a glyph with a fixed colour cannot match both.
    for (const QColor text : {QColor(0xEE, 0xEE, 0xEC), QColor(0x10, 0x10, 0x10)}) {
        QPalette palette = before;
        palette.setColor(QPalette::WindowText, text);
        QApplication::setPalette(palette);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            // The icon is fetched anew after the palette was set, for each colour.
            const QImage image = ThemeIcon(c.Name).pixmap(32).toImage();
            int matching = 0, opaque = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Smoothed edges are left out, since their stored colour may be rounded and
                    // not match exactly.
                    if (pixel.alpha() < 255)
                        continue;
                    ++opaque;
                    matching += pixel.rgb() == text.rgb();
                }
            ASSERT_GT(opaque, 0);
            if (c.FollowsText)
                EXPECT_EQ(matching, opaque);
            else
                EXPECT_LT(matching, opaque / 2);
        }
    }
    QApplication::setPalette(before);
}

TEST(ThemeIcons, UnknownNamesGiveANullIcon)
{
    EXPECT_TRUE(ThemeIcon("velmor-no-such-icon").isNull());
    EXPECT_TRUE(DrawnIcon("velmor-no-such-icon").isNull());
    // Guards the checks above, which would also pass if every name gave a null icon.
    EXPECT_FALSE(ThemeIcon("edit-cut").isNull());
}

} // namespace
