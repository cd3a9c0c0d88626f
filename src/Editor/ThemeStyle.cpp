/*
 * Turns the values of a theme style into the names that theme files use and back, and carries a
 * style to and from the editor's TSyntFormat. Each name table lists its members in the order of
 * its enumeration, so a name's index is the enumeration value, or the bit number in a set; a
 * member added to one must go to the same place in the other. ShadowFormat hands out a format of
 * the style's own, filled by AssignToFormat on each call.
 */
#include "Editor/ThemeStyle.h"

#include "Platform/SyntEdit/SyntAnalyzer.h"

#include <cmath>

namespace {

constexpr int kScreenDpi = 96;

bool ValidBorder(int Index)
{
    return Index >= 0 && Index < 4;
}

} // namespace

int TceStyleFont::PointSize() const
{
    // The sign is dropped, so a cell height counts like a character height. Height -13 gives 13 *
    // 72 / 96 = 9.75, rounded to 10 points.
    return static_cast<int>(std::lround(std::abs(Height) * 72.0 / kScreenDpi));
}

void TceStyleFont::SetPointSize(int points)
{
    // 10 points give 13.33 pixels, stored as -13. Rounding to a pixel moves the size by at most
    // 0.375 points, so PointSize gives back the same whole number.
    Height = -static_cast<int>(std::lround(points * double(kScreenDpi) / 72.0));
}

const QStringList& VertAlignmentNames()
{
    static const QStringList names{"vaTop", "vaCenter", "vaBottom"};
    return names;
}

const QStringList& FormatTypeNames()
{
    static const QStringList names{"ftCustomFont", "ftFontAttr", "ftColor", "ftBackGround"};
    return names;
}

const QStringList& BorderLineTypeNames()
{
    static const QStringList names{"blNone",     "blSolid",      "blDash",   "blDot",
                                   "blDashDot",  "blDashDotDot", "blSolid2", "blSolid3",
                                   "blWavyLine", "blDouble"};
    return names;
}

const QStringList& ChangeCaseNames()
{
    static const QStringList names{"ccNone", "ccUpper", "ccLower", "ccToggle", "ccTitle"};
    return names;
}

const QStringList& FormatFlagNames()
{
    static const QStringList names{"ffBold",        "ffItalic",   "ffUnderline", "ffStrikeOut",
                                   "ffReadOnly",    "ffHidden",   "ffFontName",  "ffFontSize",
                                   "ffFontCharset", "ffVertAlign"};
    return names;
}

const QStringList& FontStyleNames()
{
    static const QStringList names{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
    return names;
}

int EnumValueOf(const QStringList& names, const QString& name)
{
    // Member names compare ignoring case, as the toolkit's name lookup does.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString SetToText(const QStringList& names, unsigned set)
{
    // Bits beyond the last name are dropped. With the font style names, 5 (bits 0 and 2) gives
    // "fsBold, fsUnderline"; an empty set gives an empty string.
    QStringList members;
    for (int i = 0; i < names.size(); ++i)
        if (set & (1u << i))
            members << names[i];
    return members.join(QStringLiteral(", "));
}

bool TextToSet(const QStringList& names, const QString& text, unsigned& set)
{
    QString t = text.trimmed();
    if (t.startsWith(u'[') && t.endsWith(u']'))
        t = t.mid(1, t.size() - 2);
    // Collected apart from the answer, so an unknown name leaves the caller's set as it was.
    // "[fsBold, fsItalic]" gives 3; "[]" succeeds with 0.
    unsigned result = 0;
    for (const QString& part : t.split(u',', Qt::SkipEmptyParts)) {
        if (part.trimmed().isEmpty())
            continue;
        const int value = EnumValueOf(names, part);
        if (value < 0)
            return false;
        result |= 1u << value;
    }
    set = result;
    return true;
}

TceThemeStyle::TceThemeStyle() = default;
// Defined here because the header only forward-declares TSyntFormat, and unique_ptr needs the
// complete type to delete it.
TceThemeStyle::~TceThemeStyle() = default;

void TceThemeStyle::Assign(const TceThemeStyle& Source)
{
    if (&Source == this)
        return;
    // fShadowFormat stays with its own style: rules may point to it. It shows the copied values
    // after the next ShadowFormat call.
    fName = Source.fName;
    FBgColor = Source.FBgColor;
    FFont = Source.FFont;
    FVertAlign = Source.FVertAlign;
    FFormatType = Source.FFormatType;
    FHidden = Source.FHidden;
    FReadOnly = Source.FReadOnly;
    FMultiLineBorder = Source.FMultiLineBorder;
    FChangeCase = Source.FChangeCase;
    FBorderTypes = Source.FBorderTypes;
    FBorderColors = Source.FBorderColors;
    FFormatFlags = Source.FFormatFlags;
    fDescription = Source.fDescription;
    fExtraValues = Source.fExtraValues;
}

void TceThemeStyle::AssignFromFormat(const TSyntFormat& aFormat)
{
    // The format type is not touched, so a later AssignToFormat may write back fewer fields than
    // are read here.
    FBgColor = aFormat.BgColor;
    FFont.Color = aFormat.FontColor;
    FFont.Name = aFormat.FontName;
    FFont.SetPointSize(aFormat.FontSize);
    FFont.Style = (aFormat.Bold ? 1u << fsBold : 0) | (aFormat.Italic ? 1u << fsItalic : 0) |
                  (aFormat.Underline ? 1u << fsUnderline : 0) |
                  (aFormat.StrikeOut ? 1u << fsStrikeOut : 0);
}

void TceThemeStyle::AssignToFormat(TSyntFormat& aFormat) const
{
    // Each return ends a narrower format type, and the types after it write everything above plus
    // their own part. Fields not reached keep what the format already held: ftFontAttr sets both
    // colours and the four attributes but leaves font name and size.
    aFormat.BgColor = FBgColor;
    if (FFormatType == ftBackGround)
        return;
    aFormat.FontColor = FFont.Color;
    if (FFormatType == ftColor)
        return;
    aFormat.Bold = FFont.Style & (1u << fsBold);
    aFormat.Italic = FFont.Style & (1u << fsItalic);
    aFormat.Underline = FFont.Style & (1u << fsUnderline);
    aFormat.StrikeOut = FFont.Style & (1u << fsStrikeOut);
    if (FFormatType != ftCustomFont)
        return;
    aFormat.FontName = FFont.Name;
    aFormat.FontSize = FFont.PointSize();
}

TSyntFormat& TceThemeStyle::ShadowFormat()
{
    // Created once and then refilled in place, so its address holds for the style's lifetime.
    // Later changes to the style reach it at the next call.
    if (!fShadowFormat)
        fShadowFormat = std::make_unique<TSyntFormat>();
    fShadowFormat->DisplayName = fName;
    AssignToFormat(*fShadowFormat);
    return *fShadowFormat;
}

TceBorderLineType TceThemeStyle::BorderType(int Index) const
{
    return ValidBorder(Index) ? FBorderTypes[static_cast<size_t>(Index)] : blNone;
}

void TceThemeStyle::SetBorderType(int Index, TceBorderLineType Value)
{
    if (ValidBorder(Index))
        FBorderTypes[static_cast<size_t>(Index)] = Value;
}

TColor TceThemeStyle::BorderColor(int Index) const
{
    return ValidBorder(Index) ? FBorderColors[static_cast<size_t>(Index)] : 0;
}

void TceThemeStyle::SetBorderColor(int Index, TColor Value)
{
    if (ValidBorder(Index))
        FBorderColors[static_cast<size_t>(Index)] = Value;
}
