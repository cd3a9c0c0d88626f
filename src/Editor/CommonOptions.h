#pragma once
// The editor option set: kept in the section "editor.memooptions" of "settings.ini" and pushed
// into every document editor.
#include "Editor/KeyMapping.h"
#include "Platform/TColor.h"

#include <QString>

#include <memory>

class TCoreEditorControl;
class TMemIniFile;

enum TceSelectionMode
{
    cesmNormal,
    cesmLine,
    cesmColumn
};

// Unbound (no control: the settings' set and the options page's copies) every property is a
// field. Bound to a document editor, the properties read and write the editor itself; the four
// highlight switches, the background picture and the key mapping stay fields.
class TceCommonOptions
{
public:
    static const QString Section;

    explicit TceCommonOptions(TCoreEditorControl* aParent = nullptr);
    ~TceCommonOptions();
    TceCommonOptions(const TceCommonOptions&) = delete;
    TceCommonOptions& operator=(const TceCommonOptions&) = delete;

    // Writes every option of Source into this set (into the editor when bound), and copies the
    // key mapping. The tab mode follows the pair: SmartTabs gives smart tabs, else TabsToSpaces
    // gives spaces, else tab characters.
    void Assign(const TceCommonOptions& Source);
    // Reads every key on its own into the fields (unbound sets only). A value that does not
    // convert leaves that key at its default; once all keys are read, EConvertError names them.
    void LoadFromFile(const TMemIniFile& Ini);
    void SaveToFile(TMemIniFile& Ini) const;

    TCoreEditorControl* Control() const { return fControl; }

    int MaxUndo() const;
    void SetMaxUndo(int Value);
    // A negative width is kept as 0; an editor never gets less than 1.
    int TabWidth() const;
    void SetTabWidth(int Value);
    int BlockIndentSize() const;
    void SetBlockIndentSize(int Value);
    int RightEdge() const;
    void SetRightEdge(int Value);
    QString DefaultFontName() const;
    void SetDefaultFontName(const QString& Value);
    int DefaultFontSize() const;
    void SetDefaultFontSize(int Value);
    TColor DefaultColor() const;
    void SetDefaultColor(TColor Value);
    bool Gutter_Visible() const;
    void SetGutter_Visible(bool Value);
    bool Gutter_ShowLineNumbers() const;
    void SetGutter_ShowLineNumbers(bool Value);
    bool AutoIndent() const;
    void SetAutoIndent(bool Value);
    bool SmartTabs() const;
    void SetSmartTabs(bool Value);
    bool GroupUndo() const;
    void SetGroupUndo(bool Value);
    bool TabsToSpaces() const;
    void SetTabsToSpaces(bool Value);
    bool ScrollPastEol() const;
    void SetScrollPastEol(bool Value);
    bool ScrollPastEof() const;
    void SetScrollPastEof(bool Value);
    bool TrimTrailingSpaces() const;
    void SetTrimTrailingSpaces(bool Value);
    bool ShowWhiteSpace() const;
    void SetShowWhiteSpace(bool Value);
    TceSelectionMode SelectionMode() const;
    void SetSelectionMode(TceSelectionMode Value);
    // Bound sets read "": the picture is not kept. Editors show no background picture.
    QString BackgroundImage() const;
    void SetBackgroundImage(const QString& Value);

    bool HiliteCurrentBlock = false;
    bool HiliteCurrentLine = true;
    bool HiliteBracketsWhenInRange = true;
    bool HiliteSelectionMatchingWords = true;

    TceKeyMapping& KeyMapping() { return *fKeyMapping; }
    const TceKeyMapping& KeyMapping() const { return *fKeyMapping; }

private:
    TCoreEditorControl* fControl;
    int fMaxUndo = 10000;
    int fTabWidth = 4;
    int fBlockIndentSize = 4;
    int fRightEdge = 80;
    QString fDefaultFontName;
    int fDefaultFontSize = 9;
    TColor fDefaultColor = clWhite;
    bool fGutter_Visible = true;
    bool fGutter_ShowLineNumbers = true;
    bool fAutoIndent = true;
    bool fSmartTabs = true;
    bool fGroupUndo = false;
    bool fTabsToSpaces = true;
    bool fScrollPastEol = false;
    bool fScrollPastEof = false;
    bool fTrimTrailingSpaces = true;
    bool fShowWhiteSpace = false;
    TceSelectionMode fSelectionMode = cesmNormal;
    std::unique_ptr<TceKeyMapping> fKeyMapping;
    QString fBackgroundImage;
};

// The font the editors start with.
QString DefaultEditorFontName();
