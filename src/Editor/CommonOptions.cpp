/*
 * Keeps a set of editor options either in its own fields or, when fControl is set, in the editor
 * control itself; the getters and setters pick the place on each call. The Hilite flags and the
 * key mapping have no such switch and stay in this object. LoadFromFile fills the fields from the
 * ini section, and Assign pushes the fields of one object through the setters of another, which is
 * how loaded values reach a control. SaveToFile goes through the getters and so writes a control's
 * live settings when there is one.
 */
#include "Editor/CommonOptions.h"

#include "Editor/CoreEditorAdapter.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uInternalLog.h"
#include "Utils/uCommonFunctions.h"

#include <QStringList>

namespace {
using SB = QsciScintillaBase;

// Reads the keys of the section one by one; a value that does not convert is noted and the key
// keeps its default.
class TOptionReader
{
public:
    // Keeps only a reference, so the ini object has to outlive the reader.
    explicit TOptionReader(const TMemIniFile& ini) : fIni(ini) {}

    // Spaces around the number are accepted: " 8 " gives 8, while "8px" or an empty value is noted
    // as an error and gives def. A missing key gives def without an error.
    int Integer(const char* key, int def)
    {
        const QString text = Text(key);
        if (text.isNull())
            return def;
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        if (ok)
            return value;
        Fail(key, text);
        return def;
    }

    bool Boolean(const char* key, bool def)
    {
        // ReadBool alone can't tell a missing key from a bad value, so the missing key is sorted
        // out first and gets def without an error.
        const QString text = Text(key);
        if (text.isNull())
            return def;
        // A value that reads differently with both defaults is neither a number nor a word.
        const bool asTrue = fIni.ReadBool(TceCommonOptions::Section, QLatin1String(key), true);
        if (asTrue != fIni.ReadBool(TceCommonOptions::Section, QLatin1String(key), false)) {
            Fail(key, text);
            return def;
        }
        return asTrue;
    }

    // Any text is valid here, so nothing is ever noted; a key that is present but empty yields the
    // empty text, not def.
    QString String(const char* key, const QString& def)
    {
        const QString text = Text(key);
        return text.isNull() ? def : text;
    }

    TColor Color(const char* key, TColor def)
    {
        const QString text = Text(key);
        if (text.isNull())
            return def;
        // The exception is caught here so that one bad colour doesn't keep the keys after it from
        // being read.
        try {
            return StringToColor(text);
        } catch (const EConvertError&) {
            Fail(key, text);
            return def;
        }
    }

    // Called after the last key has been read, so that one exception names all the bad values
    // together, for instance "[editor.memooptions] TabWidth: 'abc' is not a valid value; the
    // default is used instead".
    void RaiseErrors() const
    {
        if (!fErrors.isEmpty())
            throw EConvertError(
                QStringLiteral("[%1] %2; the default is used instead")
                    .arg(TceCommonOptions::Section, fErrors.join(QStringLiteral(", "))));
    }

private:
    // A null string means that the key is missing, and the callers test for exactly that. A key
    // that exists therefore must never yield null, even when its value is empty.
    QString Text(const char* key) const
    {
        if (!fIni.ValueExists(TceCommonOptions::Section, QLatin1String(key)))
            return {};
        const QString text = fIni.ReadString(TceCommonOptions::Section, QLatin1String(key), {});
        return text.isNull() ? QStringLiteral("") : text;
    }

    void Fail(const char* key, const QString& text)
    {
        // Both arguments go into one arg call, so a value that itself contains "%1" is shown as it
        // stands and not filled in.
        fErrors << QStringLiteral("%1: '%2' is not a valid value").arg(QLatin1String(key), text);
    }

    const TMemIniFile& fIni;
    QStringList fErrors;
};
} // namespace

const QString TceCommonOptions::Section = QStringLiteral("editor.memooptions");

// Used by the constructor and as the fallback in LoadFromFile, so both start from the same font.
// Consolas came with Windows Vista; older systems get Courier New.
QString DefaultEditorFontName()
{
    return IsVistaOr7() ? QStringLiteral("Consolas") : QStringLiteral("Courier New");
}

// The key mapping is created even without a control, because Assign uses it on both sides without
// a null check.
TceCommonOptions::TceCommonOptions(TCoreEditorControl* aParent)
    : fControl(aParent), fDefaultFontName(DefaultEditorFontName()),
      fKeyMapping(std::make_unique<TceKeyMapping>())
{}

TceCommonOptions::~TceCommonOptions() = default;

// Reads Source's fields and not its getters, so the live settings of a control behind Source are
// not picked up. On this side the setters decide whether a value lands in the control or in a
// field.
void TceCommonOptions::Assign(const TceCommonOptions& Source)
{
    // With a control, assigning to itself would overwrite the live settings with this object's own
    // fields, which the setters don't keep up to date.
    if (&Source == this)
        return;
    SetTabWidth(Source.fTabWidth);
    SetBlockIndentSize(Source.fBlockIndentSize);
    SetRightEdge(Source.fRightEdge);
    SetSelectionMode(Source.fSelectionMode);
    SetMaxUndo(Source.fMaxUndo);
    SetGutter_ShowLineNumbers(Source.fGutter_ShowLineNumbers);
    SetGutter_Visible(Source.fGutter_Visible);
    SetDefaultColor(Source.fDefaultColor);
    SetDefaultFontName(Source.fDefaultFontName);
    SetDefaultFontSize(Source.fDefaultFontSize);
    SetAutoIndent(Source.fAutoIndent);
    SetScrollPastEof(Source.fScrollPastEof);
    SetScrollPastEol(Source.fScrollPastEol);
    SetTabsToSpaces(Source.fTabsToSpaces);
    SetTrimTrailingSpaces(Source.fTrimTrailingSpaces);
    SetSmartTabs(Source.fSmartTabs);
    SetGroupUndo(Source.fGroupUndo);
    SetBackgroundImage(Source.fBackgroundImage);
    HiliteCurrentLine = Source.HiliteCurrentLine;
    HiliteCurrentBlock = Source.HiliteCurrentBlock;
    HiliteSelectionMatchingWords = Source.HiliteSelectionMatchingWords;
    HiliteBracketsWhenInRange = Source.HiliteBracketsWhenInRange;
    SetShowWhiteSpace(Source.fShowWhiteSpace);
    // Written one after the other, SmartTabs would always overrule TabsToSpaces and tab
    // characters could never be chosen.
    fSmartTabs = Source.fSmartTabs;
    fTabsToSpaces = Source.fTabsToSpaces;
    if (fControl)
        fControl->SetTabMode(Source.fSmartTabs      ? tmSmartTab
                             : Source.fTabsToSpaces ? tmSpaces
                                                    : tmTabChar);
    fKeyMapping->Assign(Source.KeyMapping());
}

// Writes the fields directly, so a control is not touched; Assign carries the values on. A bad
// value doesn't stop the loading: its key gets the default, the rest is read, and only then
// EConvertError is thrown. A caller that catches it has a complete set of options.
void TceCommonOptions::LoadFromFile(const TMemIniFile& Ini)
{
    TOptionReader r(Ini);
    fMaxUndo = r.Integer("MaxUndo", 10000);
    fTabWidth = std::max(0, r.Integer("TabWidth", 4));
    fBlockIndentSize = r.Integer("BlockIndentSize", 4);
    fRightEdge = r.Integer("RightEdge", 80);
    fDefaultFontName = r.String("DefaultFont", DefaultEditorFontName());
    fDefaultFontSize = r.Integer("DefaultFontSize", 9);
    fDefaultColor = r.Color("DefaultColor", clWhite);
    fGutter_Visible = r.Boolean("Gutter_Visible", true);
    fGutter_ShowLineNumbers = r.Boolean("Gutter_ShowLineNumbers", true);
    fAutoIndent = r.Boolean("AutoIndent", true);
    fSmartTabs = r.Boolean("SmartTabs", true);
    fGroupUndo = r.Boolean("GroupUndo", false);
    fTabsToSpaces = r.Boolean("TabsToSpaces", true);
    fScrollPastEol = r.Boolean("ScrollPastEol", false);
    fScrollPastEof = r.Boolean("ScrollPastEof", false);
    fTrimTrailingSpaces = r.Boolean("TrimTrailingSpaces", true);
    fShowWhiteSpace = r.Boolean("ShowWhiteSpace", false);
    const int mode = r.Integer("SelectionMode", 0);
    // Numbers that match neither line nor column mode become cesmNormal, without an error being
    // noted.
    fSelectionMode = mode == cesmLine ? cesmLine : mode == cesmColumn ? cesmColumn : cesmNormal;
    fBackgroundImage = r.String("BackgroundImage", QString());
    HiliteCurrentLine = r.Boolean("HiliteCurrentLine", true);
    HiliteCurrentBlock = r.Boolean("HiliteCurrentBlock", false);
    HiliteSelectionMatchingWords = r.Boolean("HiliteSelectionMatchingWords", true);
    HiliteBracketsWhenInRange = r.Boolean("HiliteBracketsWhenInRange", true);
    // Has to remain the last step, since a throw before it would leave the later fields at their
    // old values.
    r.RaiseErrors();
}

// The key names must match those in LoadFromFile, or a saved setting would come back as its
// default.
void TceCommonOptions::SaveToFile(TMemIniFile& Ini) const
{
    Ini.WriteInteger(Section, QStringLiteral("MaxUndo"), MaxUndo());
    Ini.WriteInteger(Section, QStringLiteral("TabWidth"), TabWidth());
    Ini.WriteInteger(Section, QStringLiteral("BlockIndentSize"), BlockIndentSize());
    Ini.WriteInteger(Section, QStringLiteral("RightEdge"), RightEdge());
    Ini.WriteString(Section, QStringLiteral("DefaultFont"), DefaultFontName());
    Ini.WriteInteger(Section, QStringLiteral("DefaultFontSize"), DefaultFontSize());
    Ini.WriteString(Section, QStringLiteral("DefaultColor"), ColorToString(DefaultColor()));
    Ini.WriteBool(Section, QStringLiteral("Gutter_Visible"), Gutter_Visible());
    Ini.WriteBool(Section, QStringLiteral("Gutter_ShowLineNumbers"), Gutter_ShowLineNumbers());
    Ini.WriteBool(Section, QStringLiteral("AutoIndent"), AutoIndent());
    Ini.WriteBool(Section, QStringLiteral("SmartTabs"), SmartTabs());
    Ini.WriteBool(Section, QStringLiteral("GroupUndo"), GroupUndo());
    Ini.WriteBool(Section, QStringLiteral("TabsToSpaces"), TabsToSpaces());
    Ini.WriteBool(Section, QStringLiteral("ScrollPastEol"), ScrollPastEol());
    Ini.WriteBool(Section, QStringLiteral("ScrollPastEof"), ScrollPastEof());
    Ini.WriteBool(Section, QStringLiteral("TrimTrailingSpaces"), TrimTrailingSpaces());
    Ini.WriteBool(Section, QStringLiteral("ShowWhiteSpace"), ShowWhiteSpace());
    Ini.WriteInteger(Section, QStringLiteral("SelectionMode"), SelectionMode());
    Ini.WriteString(Section, QStringLiteral("BackgroundImage"), BackgroundImage());
    Ini.WriteBool(Section, QStringLiteral("HiliteCurrentLine"), HiliteCurrentLine);
    Ini.WriteBool(Section, QStringLiteral("HiliteCurrentBlock"), HiliteCurrentBlock);
    Ini.WriteBool(Section, QStringLiteral("HiliteSelectionMatchingWords"),
                  HiliteSelectionMatchingWords);
    Ini.WriteBool(Section, QStringLiteral("HiliteBracketsWhenInRange"), HiliteBracketsWhenInRange);
}

// The pattern of the getters below: with a control its own value is the answer, and the field,
// which may differ from it, is not consulted.
int TceCommonOptions::MaxUndo() const
{
    return fControl ? fControl->UndoLimit() : fMaxUndo;
}

// Like the setters below, stores the value in one place only; with a control the field keeps its
// former value.
void TceCommonOptions::SetMaxUndo(int Value)
{
    if (fControl)
        fControl->SetUndoLimit(Value);
    else
        fMaxUndo = Value;
}

int TceCommonOptions::TabWidth() const
{
    return fControl ? fControl->tabWidth() : fTabWidth;
}

// A width of 0 can thus be held in the field, but reaches a control as 1; negative values end up
// the same way.
void TceCommonOptions::SetTabWidth(int Value)
{
    // Scintilla ignores a width of 0.
    if (fControl)
        fControl->setTabWidth(std::max(1, Value));
    else
        fTabWidth = std::max(0, Value);
}

int TceCommonOptions::BlockIndentSize() const
{
    return fControl ? int(fControl->SendScintilla(SB::SCI_GETINDENT)) : fBlockIndentSize;
}

// Negative values are raised to 0 only on the way to the control; the field keeps them as given.
void TceCommonOptions::SetBlockIndentSize(int Value)
{
    if (fControl)
        fControl->SendScintilla(SB::SCI_SETINDENT, std::max(0, Value));
    else
        fBlockIndentSize = Value;
}

int TceCommonOptions::RightEdge() const
{
    return fControl ? int(fControl->SendScintilla(SB::SCI_GETEDGECOLUMN)) : fRightEdge;
}

// The column and the line's visibility are set separately: 80 draws a line at column 80, while 0
// or -5 sets column 0 and hides the line. RightEdge() then answers 0 in both cases.
void TceCommonOptions::SetRightEdge(int Value)
{
    if (!fControl) {
        fRightEdge = Value;
        return;
    }
    fControl->SendScintilla(SB::SCI_SETEDGECOLUMN, std::max(0, Value));
    fControl->SendScintilla(SB::SCI_SETEDGEMODE, Value > 0 ? SB::EDGE_LINE : SB::EDGE_NONE);
}

QString TceCommonOptions::DefaultFontName() const
{
    return fControl ? fControl->DefaultFontName() : fDefaultFontName;
}

// The control takes name and size in one call, so the current size is handed back to it unchanged.
// SetDefaultFontSize does the same with the name, which lets Assign call one after the other.
void TceCommonOptions::SetDefaultFontName(const QString& Value)
{
    if (fControl)
        fControl->SetDefaultFont(Value, fControl->DefaultFontSize());
    else
        fDefaultFontName = Value;
}

int TceCommonOptions::DefaultFontSize() const
{
    return fControl ? fControl->DefaultFontSize() : fDefaultFontSize;
}

void TceCommonOptions::SetDefaultFontSize(int Value)
{
    if (fControl)
        fControl->SetDefaultFont(fControl->DefaultFontName(), Value);
    else
        fDefaultFontSize = Value;
}

TColor TceCommonOptions::DefaultColor() const
{
    return fControl ? fControl->DefaultColor() : fDefaultColor;
}

void TceCommonOptions::SetDefaultColor(TColor Value)
{
    if (fControl)
        fControl->SetDefaultColor(Value);
    else
        fDefaultColor = Value;
}

bool TceCommonOptions::Gutter_Visible() const
{
    return fControl ? fControl->GutterVisible() : fGutter_Visible;
}

void TceCommonOptions::SetGutter_Visible(bool Value)
{
    if (fControl)
        fControl->SetGutterVisible(Value);
    else
        fGutter_Visible = Value;
}

bool TceCommonOptions::Gutter_ShowLineNumbers() const
{
    return fControl ? fControl->LineNumbersVisible() : fGutter_ShowLineNumbers;
}

void TceCommonOptions::SetGutter_ShowLineNumbers(bool Value)
{
    if (fControl)
        fControl->SetLineNumbersVisible(Value);
    else
        fGutter_ShowLineNumbers = Value;
}

bool TceCommonOptions::AutoIndent() const
{
    return fControl ? fControl->autoIndent() : fAutoIndent;
}

void TceCommonOptions::SetAutoIndent(bool Value)
{
    if (fControl)
        fControl->setAutoIndent(Value);
    else
        fAutoIndent = Value;
}

// The control has a single tab mode with three values where the options have two flags. In
// tmSmartTab both SmartTabs and TabsToSpaces answer true, in tmSpaces only the latter, in
// tmTabChar neither.
bool TceCommonOptions::SmartTabs() const
{
    return fControl ? fControl->TabMode() == tmSmartTab : fSmartTabs;
}

// Switching smart tabs off on a control selects spaces, whatever mode was active before, so tab
// characters have to be chosen afterwards with SetTabsToSpaces(false).
void TceCommonOptions::SetSmartTabs(bool Value)
{
    if (fControl)
        fControl->SetTabMode(Value ? tmSmartTab : tmSpaces);
    else
        fSmartTabs = Value;
}

bool TceCommonOptions::GroupUndo() const
{
    return fControl ? fControl->GroupUndo() : fGroupUndo;
}

void TceCommonOptions::SetGroupUndo(bool Value)
{
    if (fControl)
        fControl->SetGroupUndo(Value);
    else
        fGroupUndo = Value;
}

bool TceCommonOptions::TabsToSpaces() const
{
    return fControl ? fControl->TabMode() != tmTabChar : fTabsToSpaces;
}

// On a control this also ends smart tabs, as either value replaces the whole tab mode.
void TceCommonOptions::SetTabsToSpaces(bool Value)
{
    if (fControl)
        fControl->SetTabMode(Value ? tmSpaces : tmTabChar);
    else
        fTabsToSpaces = Value;
}

bool TceCommonOptions::ScrollPastEol() const
{
    if (!fControl)
        return fScrollPastEol;
    return fControl->SendScintilla(SB::SCI_GETVIRTUALSPACEOPTIONS) & SB::SCVS_USERACCESSIBLE;
}

void TceCommonOptions::SetScrollPastEol(bool Value)
{
    if (!fControl) {
        fScrollPastEol = Value;
        return;
    }
    // Only the one bit is changed, because the same option word also governs virtual space in
    // rectangular selections. With 1 set there, true gives 3 and false gives 1 again.
    long options = fControl->SendScintilla(SB::SCI_GETVIRTUALSPACEOPTIONS);
    options = Value ? options | SB::SCVS_USERACCESSIBLE : options & ~long(SB::SCVS_USERACCESSIBLE);
    fControl->SendScintilla(SB::SCI_SETVIRTUALSPACEOPTIONS, options);
}

// Scintilla's flag has the opposite sense: 1 stops scrolling at the last line, so 0 means that
// scrolling past the end is allowed. The setter inverts it likewise.
bool TceCommonOptions::ScrollPastEof() const
{
    return fControl ? fControl->SendScintilla(SB::SCI_GETENDATLASTLINE) == 0 : fScrollPastEof;
}

void TceCommonOptions::SetScrollPastEof(bool Value)
{
    if (fControl)
        fControl->SendScintilla(SB::SCI_SETENDATLASTLINE, Value ? 0L : 1L);
    else
        fScrollPastEof = Value;
}

// The control stores the reverse, whether trailing blanks are kept, so both the getter and the
// setter negate.
bool TceCommonOptions::TrimTrailingSpaces() const
{
    return fControl ? !fControl->KeepTrailingBlanks() : fTrimTrailingSpaces;
}

void TceCommonOptions::SetTrimTrailingSpaces(bool Value)
{
    if (fControl)
        fControl->SetKeepTrailingBlanks(!Value);
    else
        fTrimTrailingSpaces = Value;
}

bool TceCommonOptions::ShowWhiteSpace() const
{
    return fControl ? fControl->SendScintilla(SB::SCI_GETVIEWWS) != SB::SCWS_INVISIBLE
                    : fShowWhiteSpace;
}

// Line end marks are switched together with the blanks. The getter looks at the blanks alone and
// counts any mode other than invisible as shown.
void TceCommonOptions::SetShowWhiteSpace(bool Value)
{
    if (!fControl) {
        fShowWhiteSpace = Value;
        return;
    }
    fControl->SendScintilla(SB::SCI_SETVIEWWS, Value ? SB::SCWS_VISIBLEALWAYS : SB::SCWS_INVISIBLE);
    fControl->SendScintilla(SB::SCI_SETVIEWEOL, Value ? 1L : 0L);
}

TceSelectionMode TceCommonOptions::SelectionMode() const
{
    if (!fControl)
        return fSelectionMode;
    switch (fControl->SelectMode()) {
    case msLine:
        return cesmLine;
    case msColumn:
        return cesmColumn;
    // Any other selection mode of the control is reported as normal, so SaveToFile writes one of
    // the three known values.
    default:
        return cesmNormal;
    }
}

void TceCommonOptions::SetSelectionMode(TceSelectionMode Value)
{
    if (fControl)
        fControl->SetSelectMode(Value == cesmLine     ? msLine
                                : Value == cesmColumn ? msColumn
                                                      : msNormal);
    else
        fSelectionMode = Value;
}

// A control holds no picture, so the answer is empty there and SaveToFile writes an empty value.
QString TceCommonOptions::BackgroundImage() const
{
    return fControl ? QString() : fBackgroundImage;
}

void TceCommonOptions::SetBackgroundImage(const QString& Value)
{
    if (!fControl) {
        fBackgroundImage = Value;
        return;
    }
    // Assign passes the picture on each time; an empty name is skipped so that options without a
    // picture leave no message.
    if (!Value.isEmpty())
        WriteInternal(
            QStringLiteral("The editor shows no background picture; \"%1\" is ignored").arg(Value));
}
