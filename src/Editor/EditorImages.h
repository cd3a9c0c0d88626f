#pragma once

#include <QList>
#include <QPixmap>

// The editor's gutter pictures: 0..8 bookmarks 1..9, 9 breakpoint, 10 execution point,
// 11 error. Drawn once, on first use (needs a QGuiApplication).
const QList<QPixmap>& EditorImages();
