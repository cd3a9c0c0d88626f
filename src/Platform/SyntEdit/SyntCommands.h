#pragma once

// The editor component's command numbers. Stored key mappings, language commands and scripts
// name commands by these numbers, so they never change.
namespace SyntCommand {

// Navigation without selection; +100 selects, +200 selects a column block.
constexpr int Left = 1;
constexpr int Right = 2;
constexpr int Up = 3;
constexpr int Down = 4;
constexpr int WordLeft = 5;
constexpr int WordRight = 6;
constexpr int LineBegin = 7;
constexpr int LineEnd = 8;
constexpr int PageUp = 9;
constexpr int PageDown = 10;
constexpr int PageLeft = 11;
constexpr int PageRight = 12;
constexpr int PageTop = 13;
constexpr int PageBottom = 14;
constexpr int TextBegin = 15;
constexpr int TextEnd = 16;
constexpr int GotoXY = 17;
constexpr int FirstChar = 18;
constexpr int LastChar = 19;
constexpr int LeftUp = 20;
constexpr int SelectOffset = 100;
constexpr int ColumnSelectOffset = 200;

constexpr int Copy = 301;
constexpr int Cut = 302;
constexpr int Paste = 303;
constexpr int Undo = 304;
constexpr int Redo = 305;
constexpr int SelectAll = 306;

constexpr int ScrollUp = 311;
constexpr int ScrollDown = 312;

constexpr int DeleteLastChar = 331;
constexpr int DeleteChar = 332;
constexpr int DeleteWord = 333;
constexpr int DeleteLastWord = 334;
constexpr int DeleteBOL = 335;
constexpr int DeleteEOL = 336;
constexpr int DeleteLine = 337;
constexpr int ClearAll = 338;
constexpr int LineBreak = 339;
constexpr int InsertLine = 340;
// Data: const QString* holding the one typed character (two UTF-16 units for an astral one).
constexpr int Char = 341;
// Data: const QString* holding the text to insert.
constexpr int String = 342;

constexpr int BlockIndent = 350;
constexpr int BlockUnindent = 351;
constexpr int Tab = 352;

constexpr int ToggleMode = 373;

constexpr int GotoBookmark0 = 401;   // 401..410 go to bookmarks 0..9
constexpr int ToggleBookmark0 = 411; // 411..420 toggle bookmarks 0..9

constexpr int AutoCompletion = 700;
constexpr int CodeParameters = 702;

// The program's own: toggle a synchronised-editing range.
constexpr int ToggleSyncEditing = 5000;

} // namespace SyntCommand
