/*
 * Turns an IDE theme into a QPalette and installs it on the application. ApplyThemeToApplication
 * keeps the palette it finds on its first run, wraps the widget style for a dark theme so that
 * indicators get a visible outline, and then sets either the kept palette or the one ThemePalette
 * builds. The lightness of the tool window background decides between light and dark, and theme
 * colours are read by style name with a fallback.
 */
#include "Services/uThemePalette.h"

#include "Editor/ThemeStyle.h"
#include "Services/uGUIThemes.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <optional>

namespace {

// The style's colours, else the fallbacks.
QColor Back(const TIDETheme& aTheme, const char* aName, const QColor& aFallback)
{
    const TceThemeStyle* style = aTheme.FindStyle(QString::fromLatin1(aName));
    // A default QColor is invalid, so a missing style reaches the fallback by the same test as an
    // invalid colour.
    const QColor color = style ? TColorToQColor(style->BgColor()) : QColor();
    return color.isValid() ? color : aFallback;
}

QColor Fore(const TIDETheme& aTheme, const char* aName, const QColor& aFallback)
{
    const TceThemeStyle* style = aTheme.FindStyle(QString::fromLatin1(aName));
    const QColor color = style ? TColorToQColor(style->Font().Color) : QColor();
    return color.isValid() ? color : aFallback;
}

QColor Blend(const QColor& a, const QColor& b)
{
    // Integer mean of each channel: 255 and 30 give 142. Alpha is not carried over, so the result
    // is opaque.
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// Check boxes and radio buttons with an outline that shows on a dark window: the common styles
// draw it a shade darker than the window, which is black on black there.
class TIndicatorStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement aElement, const QStyleOption* aOption, QPainter* aPainter,
                       const QWidget* aWidget) const override
    {
        // The base style draws first; the outline then goes on top, without a brush so that the
        // check mark stays visible.
        QProxyStyle::drawPrimitive(aElement, aOption, aPainter, aWidget);
        if (aElement != PE_IndicatorCheckBox && aElement != PE_IndicatorRadioButton)
            return;
        const QColor window = aOption->palette.color(QPalette::Window);
        if (window.lightness() >= 128)
            return;
        aPainter->save();
        aPainter->setRenderHint(QPainter::Antialiasing);
        aPainter->setBrush(Qt::NoBrush);
        aPainter->setPen(QPen(Blend(aOption->palette.color(QPalette::WindowText), window), 1.0));
        // A pen one unit wide straddles its path, so the half-unit inset keeps the stroke inside
        // the rectangle: a 16 wide box has its path from 0.5 to 15.5 and paint from 0 to 16.
        const QRectF box = QRectF(aOption->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (aElement == PE_IndicatorRadioButton)
            aPainter->drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        else
            aPainter->drawRect(box);
        aPainter->restore();
    }
};

std::optional<QPalette>& PlatformPalette()
{
    static std::optional<QPalette> palette;
    return palette;
}

} // namespace

bool IsDarkTheme(const TIDETheme& aTheme)
{
    // The white fallback makes a theme without a usable background count as light.
    return Back(aTheme, "Toolwindow.Content", Qt::white).lightness() < 128;
}

QPalette ThemePalette(const TIDETheme& aTheme, const QPalette& aPlatform)
{
    if (!IsDarkTheme(aTheme))
        return aPlatform;
    const QColor window = Back(aTheme, "Toolwindow.Content", Qt::black);
    const QColor windowText = Fore(aTheme, "Toolwindow.Content", Qt::white);
    const QColor base = Back(aTheme, "Editor.Default", window);
    const QColor text = Fore(aTheme, "Editor.Default", windowText);
    const QColor button = window.lighter(130);
    const QColor disabledText = Blend(windowText, window);

    // Also sets the bevel shades (Light, Mid, Dark, Shadow) from the button colour.
    QPalette p(button, window);
    const struct
    {
        QPalette::ColorRole Role;
        QColor Color;
    } roles[] = {
        {QPalette::Window, window},
        {QPalette::WindowText, windowText},
        {QPalette::Base, base},
        {QPalette::AlternateBase, window},
        {QPalette::Text, text},
        {QPalette::Button, button},
        {QPalette::ButtonText, windowText},
        {QPalette::BrightText, Qt::white},
        {QPalette::ToolTipBase, Back(aTheme, "Editor.Hints", button)},
        {QPalette::ToolTipText, Fore(aTheme, "Editor.Hints", windowText)},
        {QPalette::PlaceholderText, disabledText},
        {QPalette::Highlight, Back(aTheme, "Editor.Selection", QColor(0x26, 0x4F, 0x78))},
        {QPalette::HighlightedText, Fore(aTheme, "Editor.Selection", text)},
        {QPalette::Link, QColor(0x56, 0x9C, 0xD6)},
        {QPalette::LinkVisited, QColor(0xC5, 0x86, 0xC0)},
    };
    // This setColor overload fills every colour group, so the disabled colours must be set after
    // it or they would be overwritten.
    for (const auto& r : roles)
        p.setColor(r.Role, r.Color);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

void ApplyThemeToApplication(const TIDETheme* aTheme)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    std::optional<QPalette>& platform = PlatformPalette();
    // Must happen before the first setPalette below; taken later, it would keep a theme's colours
    // as the platform's.
    if (!platform)
        platform = QApplication::palette();
    // A fresh copy of the style in use underneath: the application deletes the style it replaces.
    if (aTheme && IsDarkTheme(*aTheme) && !dynamic_cast<TIndicatorStyle*>(QApplication::style()))
        if (QStyle* base = QStyleFactory::create(QApplication::style()->name()))
            QApplication::setStyle(new TIndicatorStyle(base));
    // The indicator style stays installed after a return to a light palette, where its lightness
    // test leaves the outline out.
    QApplication::setPalette(aTheme ? ThemePalette(*aTheme, *platform) : *platform);
}
