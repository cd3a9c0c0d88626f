#pragma once
// The built-in languages: the twelve profiles, their language commands and the Python hook.
#include <functional>
#include <memory>

class TBufferPageEx;
class TCustomCodeCompletionHandler;
class TCustomErrorHilitingHandler;
class TCoreEditorControl;
class TLanguageCommand;
class TLanguageProfiles;

// Appends the twelve built-in profiles to the table, in order. The table's syntax manager must
// be set first; without it the profiles get no analyzers.
void InitBuiltinLanguages(TLanguageProfiles& aLanguages);

// Makes the Python profile's error marks; the error marks above the editor install it. Without
// it the Python profile marks no errors.
std::function<std::shared_ptr<TCustomErrorHilitingHandler>()>& PythonErrorHiliterFactory();

// Makes a profile's completion handler: the Python one when aPython is set, else the one that
// offers the buffer's words and snippets. The completion above the editor installs it; without
// it no profile completes.
std::function<std::shared_ptr<TCustomCodeCompletionHandler>(bool aPython)>&
CompletionHandlerFactory();

// The language command handlers; each acts on the page's editor.
void PythonCommentUncomment(TLanguageCommand* Sender, TBufferPageEx* aBuffer);
void PythonExpandingAutoSelect(TLanguageCommand* Sender, TBufferPageEx* aBuffer);
void TextUpperCase(TLanguageCommand* Sender, TBufferPageEx* aBuffer);
void TextLowerCase(TLanguageCommand* Sender, TBufferPageEx* aBuffer);
void HtmlCommentUncomment(TLanguageCommand* Sender, TBufferPageEx* aBuffer);

// Before each command of a Python editor: Enter at the end of a line ending in ":" breaks the
// line and indents one step deeper than the editor's own indentation.
void PythonIndentAfterColonHook(TCoreEditorControl* Sender, int Command, void* Data, bool& Handled);
