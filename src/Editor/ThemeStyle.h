#pragma once
// One named style of an IDE theme: font, colours, borders and format flags, as the editor's
// formats know them.
#include "Platform/TColor.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

struct TSyntFormat;

enum TceVertAlignment
{
    vaTop,
    vaCenter,
    vaBottom
};

enum TceFormatType
{
    ftCustomFont,
    ftFontAttr,
    ftColor,
    ftBackGround
};

enum TceBorderLineType
{
    blNone,
    blSolid,
    blDash,
    blDot,
    blDashDot,
    blDashDotDot,
    blSolid2,
    blSolid3,
    blWavyLine,
    blDouble
};

enum TceChangeCase
{
    ccNone,
    ccUpper,
    ccLower,
    ccToggle,
    ccTitle
};

// Bits of a TceFormatFlags set, in the order of the names.
enum TceFormatFlag
{
    ffBold,
    ffItalic,
    ffUnderline,
    ffStrikeOut,
    ffReadOnly,
    ffHidden,
    ffFontName,
    ffFontSize,
    ffFontCharset,
    ffVertAlign
};
using TceFormatFlags = unsigned;
constexpr TceFormatFlags AllFormatFlags = (1u << (ffVertAlign + 1)) - 1;

enum TFontStyle
{
    fsBold,
    fsItalic,
    fsUnderline,
    fsStrikeOut
};
using TFontStyles = unsigned;

// The font of a style. Height follows the toolkit's convention: negative is the character
// height in pixels, positive the cell height; Charset is kept for the files only.
struct TceStyleFont
{
    QString Name = QStringLiteral("Courier New");
    int Height = -13; // 10 points at 96 dots per inch
    TColor Color = clWindowText;
    TFontStyles Style = 0;
    int Charset = 1;

    // The size in points that Height stands for.
    int PointSize() const;
    void SetPointSize(int points);
    bool operator==(const TceStyleFont&) const = default;
};

// The names of the enumerations' members as theme files spell them. A name that is not a
// member gives -1.
const QStringList& VertAlignmentNames();
const QStringList& FormatTypeNames();
const QStringList& BorderLineTypeNames();
const QStringList& ChangeCaseNames();
const QStringList& FormatFlagNames();
const QStringList& FontStyleNames();
int EnumValueOf(const QStringList& names, const QString& name);
// Member names joined by ", ".
QString SetToText(const QStringList& names, unsigned set);
// Names separated by commas, optionally inside "[" and "]"; false on a name that is not a member.
bool TextToSet(const QStringList& names, const QString& text, unsigned& set);

class TceThemeStyle
{
public:
    TceThemeStyle();
    ~TceThemeStyle();
    TceThemeStyle(const TceThemeStyle&) = delete;
    TceThemeStyle& operator=(const TceThemeStyle&) = delete;

    // Copies everything but the shadow format.
    void Assign(const TceThemeStyle& Source);
    // The format's colours, font and attributes; what a format lacks keeps its value.
    void AssignFromFormat(const TSyntFormat& aFormat);
    // Writes the style into the format as its format type says: a custom font also sets name
    // and size; font attributes the attributes and colours; a colour only the colours; a
    // background only the background.
    void AssignToFormat(TSyntFormat& aFormat) const;
    // The format that block rules point to, brought up to date with the style.
    TSyntFormat& ShadowFormat();

    const QString& DisplayName() const { return fName; }
    void SetDisplayName(const QString& Value) { fName = Value; }
    const QString& Description() const { return fDescription; }
    void SetDescription(const QString& Value) { fDescription = Value; }
    const QStringList& ExtraValues() const { return fExtraValues; }
    void SetExtraValues(const QStringList& Value) { fExtraValues = Value; }
    const TceStyleFont& Font() const { return FFont; }
    TceStyleFont& Font() { return FFont; }
    void SetFont(const TceStyleFont& Value) { FFont = Value; }
    TColor BgColor() const { return FBgColor; }
    void SetBgColor(TColor Value) { FBgColor = Value; }
    TceVertAlignment VertAlignment() const { return FVertAlign; }
    void SetVertAlignment(TceVertAlignment Value) { FVertAlign = Value; }
    TceFormatType FormatType() const { return FFormatType; }
    void SetFormatType(TceFormatType Value) { FFormatType = Value; }
    bool Hidden() const { return FHidden; }
    void SetHidden(bool Value) { FHidden = Value; }
    // Borders by index: 0 left, 1 top, 2 right, 3 bottom. Another index reads as 0 (blNone,
    // black) and is ignored on writing.
    TceBorderLineType BorderType(int Index) const;
    void SetBorderType(int Index, TceBorderLineType Value);
    TColor BorderColor(int Index) const;
    void SetBorderColor(int Index, TColor Value);
    bool MultiLineBorder() const { return FMultiLineBorder; }
    void SetMultiLineBorder(bool Value) { FMultiLineBorder = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    TceChangeCase ChangeCase() const { return FChangeCase; }
    void SetChangeCase(TceChangeCase Value) { FChangeCase = Value; }
    TceFormatFlags FormatFlags() const { return FFormatFlags; }
    void SetFormatFlags(TceFormatFlags Value) { FFormatFlags = Value; }

private:
    TceStyleFont FFont;
    TColor FBgColor = clNone;
    TceVertAlignment FVertAlign = vaCenter;
    TceFormatType FFormatType = ftFontAttr;
    bool FHidden = false;
    std::array<TceBorderLineType, 4> FBorderTypes{blNone, blNone, blNone, blNone};
    std::array<TColor, 4> FBorderColors{0, 0, 0, 0};
    bool FMultiLineBorder = false;
    bool FReadOnly = false;
    TceChangeCase FChangeCase = ccNone;
    TceFormatFlags FFormatFlags = AllFormatFlags;
    QString fName;
    QString fDescription;
    QStringList fExtraValues;
    std::unique_ptr<TSyntFormat> fShadowFormat;
};
