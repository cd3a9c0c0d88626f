#pragma once
// The window's share of the IDE themes: a dark theme paints the whole window (ribbon, tab strips,
// dock titles, scroll bars, menus, dialogs) through the application palette; a light one leaves
// the platform's palette in place.
#include <QPalette>

class TIDETheme;

// Dark when the tool windows' background is: the chrome sits next to them.
bool IsDarkTheme(const TIDETheme& aTheme);
// The palette the window takes under the theme: aPlatform for a light theme, else one made of
// the theme's tool window, editor and selection colours.
QPalette ThemePalette(const TIDETheme& aTheme, const QPalette& aPlatform);
// Sets the application palette for the theme; the platform's palette, taken on the first call,
// comes back for a light theme or none.
void ApplyThemeToApplication(const TIDETheme* aTheme);
