#pragma once

#include "Platform/uPrompts.h"

#include <memory>

class QFileDialog;
class QInputDialog;
class QMessageBox;
class QWidget;

// The responder that shows real Qt dialogs, modal to the active dialog or window (none before
// the main window exists). Without a QApplication it writes the prompt to standard error and
// answers as if the user had pressed Esc.
class TDialogResponder : public IPromptResponder
{
public:
    TPromptAnswer Respond(const TPromptRequest& request) override;
};

// The process's instance of TDialogResponder.
IPromptResponder& DefaultPromptResponder();

// The window a prompt belongs to: the active modal dialog, else the active window, else none.
QWidget* PromptParent();

// The dialogs TDialogResponder shows, built but not shown.
// A message box with exactly the request's buttons, its default and its escape button; plain
// text, so that names from files are never read as markup.
std::unique_ptr<QMessageBox> BuildMessageBox(const TPromptRequest& request, QWidget* parent);
// The result of the button that closed the box; the escape answer when none did.
TModalResult MessageBoxResult(const QMessageBox& box, const TPromptRequest& request);
std::unique_ptr<QInputDialog> BuildInputDialog(const TPromptRequest& request, QWidget* parent);
std::unique_ptr<QFileDialog> BuildFileDialog(const TPromptRequest& request, QWidget* parent);

// A filter of "Description|*.a;*.b" pairs in Qt's form "Description (*.a *.b);;...". A pattern
// list that ends the description gives way to Qt's, and "*.*" becomes "*" so that names without
// an extension show. A filter without "|" is taken to be in Qt's form already.
QString DialogFilterToQt(const QString& filter);
