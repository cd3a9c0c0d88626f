/*
 * Answers prompt requests with Qt dialogs, or on stderr when there is no GUI application. Respond
 * builds the dialog for the kind of request, runs it through ExecModal and turns the outcome into
 * a TPromptAnswer; a dialog that is dismissed or destroyed gives EscapeAnswer. The Build functions
 * only set a dialog up and do not show it. Message box buttons carry their result as a property,
 * which AddButton writes and MessageBoxResult reads back.
 */
#include "Platform/uPromptDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

#include <cstdio>

namespace {

// Name of the dynamic property that links AddButton to MessageBoxResult.
const char* const kResultProperty = "velmorModalResult";

QMessageBox::Icon IconOf(TMsgDlgType dlgType)
{
    switch (dlgType) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// NoButton means that Qt has no standard button for the result, and AddButton then makes a custom
// one. mrAll is such a case.
QMessageBox::StandardButton StandardButtonOf(TModalResult result)
{
    switch (result) {
    case mrOk:
        return QMessageBox::Ok;
    case mrCancel:
        return QMessageBox::Cancel;
    case mrAbort:
        return QMessageBox::Abort;
    case mrRetry:
        return QMessageBox::Retry;
    case mrIgnore:
        return QMessageBox::Ignore;
    case mrYes:
        return QMessageBox::Yes;
    case mrNo:
        return QMessageBox::No;
    case mrNoToAll:
        return QMessageBox::NoToAll;
    case mrYesToAll:
        return QMessageBox::YesToAll;
    default:
        return QMessageBox::NoButton;
    }
}

// The role places a custom button where the desktop expects a button of that meaning.
QMessageBox::ButtonRole RoleOf(TModalResult result)
{
    switch (result) {
    case mrYes:
    case mrYesToAll:
    case mrAll:
        return QMessageBox::YesRole;
    case mrNo:
    case mrNoToAll:
        return QMessageBox::NoRole;
    case mrOk:
    case mrRetry:
    case mrIgnore:
        return QMessageBox::AcceptRole;
    case mrCancel:
    case mrAbort:
        return QMessageBox::RejectRole;
    default:
        return QMessageBox::ActionRole;
    }
}

QPushButton* AddButton(QMessageBox& box, const TPromptButton& button)
{
    QPushButton* added = nullptr;
    const QMessageBox::StandardButton standard = StandardButtonOf(button.Result);
    // A caption always leads to a custom button, even for a result with a standard one. Without a
    // caption Qt supplies the text, except for mrAll, which gets its own.
    if (button.Caption.isEmpty() && standard != QMessageBox::NoButton)
        added = box.addButton(standard);
    else if (button.Caption.isEmpty() && button.Result == mrAll)
        added = box.addButton(QMessageBox::tr("&All"), RoleOf(button.Result));
    else
        added = box.addButton(button.Caption, RoleOf(button.Result));
    added->setProperty(kResultProperty, button.Result);
    return added;
}

// Runs a dialog modally and answers whether it still exists: a dialog whose parent was destroyed
// during the nested event loop went with it, and the pointer is given up.
template <typename T> bool ExecModal(std::unique_ptr<T>& dialog)
{
    // QPointer turns null when the parent deletes the dialog. The unique_ptr does not notice and
    // would delete it a second time, hence the release. After false the caller's pointer is null
    // and must not be used.
    QPointer<T> alive(dialog.get());
    dialog->exec();
    if (alive)
        return true;
    (void)dialog.release();
    return false;
}

QString DisplayText(const QString& text)
{
    // Turns CR LF into a plain line feed, the line break Qt expects in text; a lone CR is left
    // alone.
    QString result = text;
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return result;
}

TPromptAnswer EscapeAnswer(const TPromptRequest& request)
{
    TPromptAnswer answer;
    // Only a message names its own escape result; input and file prompts count as cancelled.
    answer.Result = request.Kind == pkMessage ? request.Escape : mrCancel;
    return answer;
}

// Nothing to show a dialog on (a command-line run): say what would have been asked.
TPromptAnswer AnswerWithoutGui(const TPromptRequest& request)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(request.Title), qPrintable(request.Text));
    return EscapeAnswer(request);
}

} // namespace

TPromptAnswer TDialogResponder::Respond(const TPromptRequest& request)
{
    // The cast also fails for a plain QCoreApplication, under which widgets cannot be created.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return AnswerWithoutGui(request);

    TPromptAnswer answer;
    switch (request.Kind) {
    case pkMessage: {
        auto box = BuildMessageBox(request, PromptParent());
        if (!ExecModal(box))
            return EscapeAnswer(request);
        answer.Result = MessageBoxResult(*box, request);
        break;
    }
    case pkInput: {
        auto dialog = BuildInputDialog(request, PromptParent());
        // The order of the tests matters: when ExecModal answers false, dialog is null and must
        // not be asked for its result. Accepting an empty text still gives mrOk, which sets it
        // apart from cancelling.
        if (!ExecModal(dialog) || dialog->result() != QDialog::Accepted)
            return EscapeAnswer(request);
        answer.Result = mrOk;
        answer.Text = dialog->textValue();
        break;
    }
    case pkOpenFile:
    case pkSaveFile:
    case pkSelectFolder: {
        auto dialog = BuildFileDialog(request, PromptParent());
        if (!ExecModal(dialog) || dialog->result() != QDialog::Accepted ||
            dialog->selectedFiles().isEmpty())
            return EscapeAnswer(request);
        answer.Result = mrOk;
        answer.Files = dialog->selectedFiles();
        break;
    }
    }
    return answer;
}

IPromptResponder& DefaultPromptResponder()
{
    static TDialogResponder responder;
    return responder;
}

QWidget* PromptParent()
{
    // An open modal dialog comes first, so that a prompt raised from it appears on top of it. With
    // no active window the answer is null and the dialog has no parent.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

std::unique_ptr<QMessageBox> BuildMessageBox(const TPromptRequest& request, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(request.Title);
    // Keeps Qt from reading markup in the text: "<b>" is shown as typed.
    box->setTextFormat(Qt::PlainText);
    box->setText(DisplayText(request.Text));
    box->setIcon(IconOf(request.Icon));
    if (!request.Details.isEmpty())
        box->setDetailedText(DisplayText(request.Details));
    for (const TPromptButton& button : request.Buttons) {
        QPushButton* added = AddButton(*box, button);
        // Buttons are matched by result, so if two share one, the later becomes the default. The
        // same goes for the escape button.
        if (button.Result == request.Default)
            box->setDefaultButton(added);
        if (button.Result == request.Escape)
            box->setEscapeButton(added);
    }
    return box;
}

TModalResult MessageBoxResult(const QMessageBox& box, const TPromptRequest& request)
{
    const QAbstractButton* clicked = box.clickedButton();
    // No button was clicked, or one that AddButton did not make.
    if (!clicked || !clicked->property(kResultProperty).isValid())
        return request.Escape;
    return clicked->property(kResultProperty).toInt();
}

std::unique_ptr<QInputDialog> BuildInputDialog(const TPromptRequest& request, QWidget* parent)
{
    auto dialog = std::make_unique<QInputDialog>(parent);
    dialog->setWindowTitle(request.Title);
    dialog->setLabelText(request.Text);
    dialog->setInputMode(QInputDialog::TextInput);
    if (!request.Items.isEmpty()) {
        dialog->setComboBoxItems(request.Items);
        // Editable, and made so before the text is set, so that Value can be a text that is not
        // among Items.
        dialog->setComboBoxEditable(true);
    }
    dialog->setTextValue(request.Value);
    return dialog;
}

std::unique_ptr<QFileDialog> BuildFileDialog(const TPromptRequest& request, QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent, request.Title, request.Folder);
    switch (request.Kind) {
    case pkSaveFile:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // Qt's option is the negative of the request's flag.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, !request.OverwritePrompt);
        break;
    case pkSelectFolder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        break;
    default:
        dialog->setFileMode(request.MultiSelect ? QFileDialog::ExistingFiles
                                                : QFileDialog::ExistingFile);
        break;
    }
    if (request.Kind != pkSelectFolder && !request.Filter.isEmpty())
        dialog->setNameFilter(DialogFilterToQt(request.Filter));
    // The suffix is passed on without its dot: ".py" becomes "py".
    QString suffix = request.DefaultExt;
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    dialog->setDefaultSuffix(suffix);
    if (!request.Value.isEmpty())
        dialog->selectFile(request.Value);
    return dialog;
}

// Translates "Python (*.py)|*.py;*.pyw|All|*.*" into "Python (*.py *.pyw);;All (*)". A filter
// without a bar is returned unchanged.
QString DialogFilterToQt(const QString& filter)
{
    if (!filter.contains(u'|'))
        return filter;
    // Drops a pattern list at the end of a description, which would otherwise appear twice once
    // the patterns are added.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString description = parts.at(i);
        description.remove(trailingPatterns);
        // value answers an empty string when the last description has no patterns, and the filter
        // then falls back to "*".
        QStringList patterns = parts.value(i + 1).split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // In Qt "*.*" would leave out names without a dot.
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        if (patterns.isEmpty())
            patterns.append(QStringLiteral("*"));
        // Both texts go in with one call, so a "%2" inside a description is not taken for a
        // placeholder.
        filters.append(QStringLiteral("%1 (%2)").arg(description.trimmed(), patterns.join(u' ')));
    }
    return filters.join(QLatin1String(";;"));
}
