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
constexpr int ScrollLeft = 313;
constexpr int ScrollRight = 314;
constexpr int ScrollPageUp = 315;
constexpr int ScrollPageDown = 316;
constexpr int ScrollPageLeft = 317;
constexpr int ScrollPageRight = 318;
constexpr int ScrollToBegin = 319;
constexpr int ScrollToEnd = 320;
constexpr int ScrollToLeft = 321;
constexpr int ScrollToRight = 322;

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

constexpr int WordUpperCase = 360;
constexpr int WordLowerCase = 361;
constexpr int WordToggleCase = 362;
constexpr int WordTitleCase = 363;
constexpr int UpperCaseBlock = 365;
constexpr int LowerCaseBlock = 366;
constexpr int ToggleCaseBlock = 367;
constexpr int TitleCaseBlock = 368;

constexpr int ToggleMode = 373;
constexpr int NormalSelect = 374;
constexpr int ColumnSelect = 375;
constexpr int LineSelect = 376;
constexpr int MarkSelStart = 377;
constexpr int MarkSelEnd = 378;

constexpr int GotoBookmark0 = 401;   // 401..410 go to bookmarks 0..9
constexpr int ToggleBookmark0 = 411; // 411..420 toggle bookmarks 0..9

constexpr int DropMarker = 430;
constexpr int CollectMarker = 431;
constexpr int SwapMarker = 432;
constexpr int MatchBracket = 433;

constexpr int ToggleCollapse = 520;
constexpr int Collapse = 521;
constexpr int Expand = 522;
constexpr int FullCollapse = 523;
constexpr int FullExpand = 524;
constexpr int CollapseSelection = 525;
constexpr int ToggleCollapseNearest = 526;
constexpr int CollapseInSelection = 527;
constexpr int ExpandInSelection = 528;
constexpr int ToggleFolding = 532;

constexpr int SortAscending = 562;
constexpr int SortDescending = 563;
constexpr int MoveLinesUp = 566;
constexpr int MoveLinesDown = 567;
constexpr int DuplicateLine = 568;

constexpr int StartMacroRecording = 570;
constexpr int StopMacroRecording = 571;
constexpr int CancelMacroRecording = 572;
constexpr int PlayMacro = 573;

constexpr int AutoCompletion = 700;
constexpr int CodeParameters = 702;

// The program's own: toggle a synchronised-editing range.
constexpr int ToggleSyncEditing = 5000;

} // namespace SyntCommand
