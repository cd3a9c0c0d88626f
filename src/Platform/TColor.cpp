/*
 * Turns stored colour values into plain RGB and Qt colours, and Qt colours back into stored
 * values. For a system colour, ColorToRGB takes the index from the low byte, maps it to a palette
 * group and role, and reads the application palette at that moment. TColorToQColor builds on it,
 * so a result reflects the palette as it was when the conversion ran.
 */
#include "Platform/TColor.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace {

// The palette role and group that stand in for each system colour index; -1 where the desktop
// has no matching role and a fixed colour is used.
struct TSystemColorRole
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

TSystemColorRole SystemColorRole(int index)
{
    switch (index) {
    case 0: return {QPalette::Active, QPalette::Button};
    case 1: return {QPalette::Active, QPalette::Window};
    case 2: return {QPalette::Active, QPalette::Highlight};
    case 3: return {QPalette::Inactive, QPalette::Highlight};
    case 4: return {QPalette::Active, QPalette::Window};
    case 5: return {QPalette::Active, QPalette::Base};
    case 6: return {QPalette::Active, QPalette::Shadow};
    case 7: return {QPalette::Active, QPalette::WindowText};
    case 8: return {QPalette::Active, QPalette::Text};
    case 9: return {QPalette::Active, QPalette::HighlightedText};
    case 10: return {QPalette::Active, QPalette::Mid};
    case 11: return {QPalette::Inactive, QPalette::Mid};
    case 12: return {QPalette::Active, QPalette::Dark};
    case 13: return {QPalette::Active, QPalette::Highlight};
    case 14: return {QPalette::Active, QPalette::HighlightedText};
    case 15: return {QPalette::Active, QPalette::Button};
    case 16: return {QPalette::Active, QPalette::Dark};
    case 17: return {QPalette::Disabled, QPalette::Text};
    case 18: return {QPalette::Active, QPalette::ButtonText};
    case 19: return {QPalette::Inactive, QPalette::HighlightedText};
    case 20: return {QPalette::Active, QPalette::Light};
    case 21: return {QPalette::Active, QPalette::Shadow};
    case 22: return {QPalette::Active, QPalette::Midlight};
    case 23: return {QPalette::Active, QPalette::ToolTipText};
    case 24: return {QPalette::Active, QPalette::ToolTipBase};
    case 26: return {QPalette::Active, QPalette::Link};
    case 27: return {QPalette::Active, QPalette::Highlight};
    case 28: return {QPalette::Inactive, QPalette::Highlight};
    case 29: return {QPalette::Active, QPalette::Highlight};
    case 30: return {QPalette::Active, QPalette::Window};
    // Index 25, which has no constant, and indexes above 30 end here, so an unknown stored index
    // still resolves, to the window background.
    default: return {QPalette::Active, QPalette::Window};
    }
}

} // namespace

TColor ColorToRGB(TColor color)
{
    // The mask turns clNone (0x1FFFFFFF) into white and clDefault (0x20000000) into black, so a
    // caller to whom they matter tests for them first.
    if (!IsSystemColor(color))
        return color & 0x00FFFFFF;
    const TSystemColorRole r = SystemColorRole(color & 0xFF);
    const QColor c = QGuiApplication::palette().color(r.group, r.role);
    return RGBColor(c.red(), c.green(), c.blue());
}

QColor TColorToQColor(TColor color)
{
    // Has to come before ColorToRGB, which would make the sentinel an opaque white.
    if (color == clNone)
        return QColor();
    const TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor QColorToTColor(const QColor& color)
{
    if (!color.isValid())
        return clNone;
    // Alpha is dropped. Red 255, green 128, blue 0 gives 0x000080FF. A system colour that went
    // through Qt comes back as fixed RGB and no longer follows the palette.
    return RGBColor(color.red(), color.green(), color.blue());
}
