#pragma once
// The editor's share of the IDE themes: the styles every theme starts with, the step that writes
// a theme's language styles into the analyzers, and the styling of the live editors.
class QString;
class TIDETheme;
class TceThemeStyle;
class TSyntMemo;

// Adds the editor styles and one style "<profile>.<format>" per format of every language
// profile's analyzer (but its "Default" and "Selection"), copied from the format.
void ThemeInit(TIDETheme& aTheme);
// Writes the current theme into the analyzers' formats, then styles every live editor.
void ThemeApplyCurrent(const TIDETheme* aTheme);

// Colours the memo with the theme: text area, selection, caret and caret line, gutter, fold
// band, right edge, hints and sync-editing marks. Without a theme nothing changes.
void ApplyThemeToMemo(TSyntMemo& aMemo, const TIDETheme* aTheme);
// Keeps the memo styled with the current theme from now on, also after its lexer changes. Memos
// that are not document editors use it; the editor middleware styles the document editors.
void RegisterThemedMemo(TSyntMemo* aMemo);
// Gives the style the name and the defaults every theme starts with for that editor style;
// false for a name that is not one of them.
bool InitEditorStyle(TceThemeStyle& aStyle, const QString& aName);
