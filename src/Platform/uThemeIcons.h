#pragma once
// Icons by freedesktop name: the desktop's icon theme first, else one of a small set drawn here,
// so that a desktop without a full theme shows tidy icons instead of blank buttons.
#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>

// The theme's icon for aName when the theme has one, else the drawn one; a null icon when
// neither exists.
QIcon ThemeIcon(const QString& aName);

// An icon that aMake makes when it is first drawn or measured; never null.
QIcon LazyIcon(std::function<QIcon()> aMake);

// The drawn icon alone (null when none is drawn for aName), whatever the theme holds.
QIcon DrawnIcon(const QString& aName);

// The names of the drawn icons.
QStringList DrawnIconNames();
