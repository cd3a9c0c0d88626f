#pragma once
// The clear button of a line edit, as QLineEdit::setClearButtonEnabled makes it, but with the
// style's icon taken when the button is first drawn: Qt's own takes it at once, and the first
// standard icon sets up the desktop's icon theme, which reads the theme's index from disk.
class QLineEdit;

// Puts the button at the end of aEdit: shown while the edit holds text and is not read-only,
// and a click clears the text as the user's edit (textEdited is emitted).
void AddClearButton(QLineEdit* aEdit);
