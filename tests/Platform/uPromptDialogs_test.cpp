/*
 * Checks how a prompt request becomes a real Qt dialog and how the closed dialog becomes an
 * answer. Some tests build a dialog from a request and inspect its properties without running it.
 * Others call Respond, which blocks in the dialog's event loop until something closes the dialog.
 * Those arrange the user's action with WhenShown first and compare the answer once Respond
 * returns.
 */
#include "Platform/uPromptDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Leaves Kind at its default, which Respond shows as a message box. Both results should name one
// of the buttons, because the tests look up a button for each.
TPromptRequest Message(QList<TPromptButton> buttons, TModalResult defaultResult,
                       TModalResult escapeResult)
{
    TPromptRequest request;
    request.Title = "Confirm Save";
    request.Text = "Save changes to \"a.py\"?";
    request.Icon = mtConfirmation;
    request.Buttons = std::move(buttons);
    request.Default = defaultResult;
    request.Escape = escapeResult;
    return request;
}

TPromptRequest SaveQuestion()
{
    return Message({{mrYes, "Save"}, {mrNo, "Don't Save"}, {mrCancel, ""}}, mrYes, mrCancel);
}

// Finds the button by trial: it clicks one after another and asks MessageBoxResult what the box
// would now answer. The search therefore changes the box, leaving the found button as the clicked
// one. A null return means that no button gives the result.
QAbstractButton* ButtonForResult(QMessageBox& box, TModalResult result, const TPromptRequest& r)
{
    for (QAbstractButton* button : box.buttons()) {
        button->click();
        if (MessageBoxResult(box, r) == result)
            return button;
    }
    return nullptr;
}

// Runs action on the modal dialog the responder shows, once it is up, from inside its event
// loop; the real dialog is used, on the offscreen platform.
template <typename T> void WhenShown(std::function<void(T*)> action)
{
    // The timer has no parent and outlives this function, so its handler has to delete it. Until a
    // T is the active modal widget each tick does nothing, so a modal widget of another type just
    // means another try 5 ms later.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, so that an action which enters an event loop of its
            // own isn't started twice. deleteLater is needed because the timer is still emitting
            // the signal handled here.
            timer->stop();
            timer->deleteLater();
            action(dialog);
            // A dialog the action failed to close must not hold the test run.
            QTimer::singleShot(2000, dialog, [dialog] {
                ADD_FAILURE() << "the dialog stayed open";
                // The cast reaches done through QDialog, since QFileDialog makes it protected. The
                // dialog is also the context object of the call, so this doesn't fire once the
                // dialog is destroyed.
                static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
            });
        }
    });
    timer->start();
}

} // namespace

// A button without a caption becomes the standard button for its result, and one with a caption
// becomes a custom button. QMessageBox has no standard button for mrAll, so that row expects a
// custom one labelled &All. In the third row mrNo is captioned Cancel, so the result can't be
// derived from the caption.
TEST(PromptDialogs, MessageBoxHasExactlyTheRequestedButtons)
{
    const struct
    {
        TPromptRequest request;
        QStringList customCaptions;
        QList<QMessageBox::StandardButton> standard;
    } cases[] = {
        {SaveQuestion(), {"Save", "Don't Save"}, {QMessageBox::Cancel}},
        {Message({{mrYes, ""}, {mrNo, ""}, {mrCancel, ""}}, mrNo, mrCancel),
         {},
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}},
        {Message({{mrYes, "Yes, Override!"}, {mrNo, "Cancel"}}, mrYes, mrNo),
         {"Yes, Override!", "Cancel"},
         {}},
        {Message({{mrAbort, ""},
                  {mrRetry, ""},
                  {mrIgnore, ""},
                  {mrAll, ""},
                  {mrNoToAll, ""},
                  {mrYesToAll, ""},
                  {mrOk, ""}},
                 mrRetry, mrAbort),
         {"&All"},
         {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore, QMessageBox::NoToAll,
          QMessageBox::YesToAll, QMessageBox::Ok}},
    };
    for (const auto& c : cases) {
        const TPromptRequest& r = c.request;
        auto box = BuildMessageBox(r, nullptr);
        EXPECT_EQ(box->buttons().size(), r.Buttons.size());
        QStringList captions;
        QList<QMessageBox::StandardButton> standard;
        for (QAbstractButton* button : box->buttons()) {
            if (box->standardButton(button) != QMessageBox::NoButton)
                standard.append(box->standardButton(button));
            else
                captions.append(button->text());
        }
        // QMessageBox arranges its buttons by role and platform style, so both sides are sorted
        // before they are compared.
        std::sort(standard.begin(), standard.end());
        QList<QMessageBox::StandardButton> expectedStandard = c.standard;
        std::sort(expectedStandard.begin(), expectedStandard.end());
        EXPECT_EQ(standard, expectedStandard);
        captions.sort();
        QStringList expectedCaptions = c.customCaptions;
        expectedCaptions.sort();
        EXPECT_EQ(captions, expectedCaptions);

        // Each button answers its own result; Enter and Esc press the requested ones.
        for (const TPromptButton& b : r.Buttons)
            EXPECT_NE(ButtonForResult(*box, b.Result, r), nullptr) << b.Result;
        EXPECT_EQ(box->defaultButton(), ButtonForResult(*box, r.Default, r));
        EXPECT_EQ(box->escapeButton(), ButtonForResult(*box, r.Escape, r));
    }
}

// Markup in the text has to appear as literal characters, hence the check of the format as well as
// the text. CR LF pairs become single line feeds in both the text and the details.
TEST(PromptDialogs, MessageBoxShowsTitleIconAndPlainText)
{
    TPromptRequest r = SaveQuestion();
    r.Text = "Can not move file '<b>a</b>'\r\nto 'x'!";
    r.Details = "step 1 failed\r\nstep 2 failed";
    auto box = BuildMessageBox(r, nullptr);
    EXPECT_EQ(box->windowTitle(), "Confirm Save");
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), "Can not move file '<b>a</b>'\nto 'x'!");
    EXPECT_EQ(box->detailedText(), "step 1 failed\nstep 2 failed");

    const struct
    {
        TMsgDlgType type;
        QMessageBox::Icon icon;
    } icons[] = {{mtWarning, QMessageBox::Warning},
                 {mtError, QMessageBox::Critical},
                 {mtInformation, QMessageBox::Information},
                 {mtCustom, QMessageBox::NoIcon}};
    for (const auto& i : icons) {
        r.Icon = i.type;
        EXPECT_EQ(BuildMessageBox(r, nullptr)->icon(), i.icon);
    }
}

// Runs the box through Respond, so the answers come from its real key and close handling.
// SaveQuestion has mrYes as default and mrCancel as escape result: Enter gives the first, while
// Esc and the close box both give the second.
TEST(PromptDialogs, MessageBoxAnswersEnterEscAndTheCloseBoxAsRequested)
{
    const struct
    {
        const char* what;
        std::function<void(QMessageBox*)> act;
        TModalResult expected;
    } cases[] = {
        {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, mrYes},
        {"Esc", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, mrCancel},
        {"close box", [](QMessageBox* box) { box->close(); }, mrCancel},
        {"Don't Save",
         [](QMessageBox* box) {
             for (QAbstractButton* b : box->buttons()) {
                 if (b->text() == "Don't Save")
                     b->click();
             }
         },
         mrNo},
    };
    TDialogResponder responder;
    for (const auto& c : cases) {
        // Has to come before Respond, which doesn't return until the box is closed.
        WhenShown<QMessageBox>(c.act);
        EXPECT_EQ(responder.Respond(SaveQuestion()).Result, c.expected) << c.what;
    }
}

TEST(PromptDialogs, PromptsBelongToTheOpenModalDialog)
{
    // Compares with whatever PromptParent returns while this test has no dialog open, instead of
    // assuming null.
    EXPECT_EQ(BuildMessageBox(SaveQuestion(), PromptParent())->parentWidget(), PromptParent());
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    EXPECT_EQ(PromptParent(), &dialog);
    EXPECT_EQ(BuildMessageBox(SaveQuestion(), PromptParent())->parentWidget(), &dialog);
    dialog.hide();
}

// Without Items the dialog is a plain text field, and with them an editable combo box. The value
// debug is not among the two items and still has to remain the starting text, so it must not be
// forced to one of the choices.
TEST(PromptDialogs, InputBoxOffersTheValueAndTheChoices)
{
    TPromptRequest r;
    r.Kind = pkInput;
    r.Title = "Save This Layout As";
    r.Text = "Enter name:";
    r.Value = "debug";
    auto plain = BuildInputDialog(r, nullptr);
    EXPECT_EQ(plain->windowTitle(), "Save This Layout As");
    EXPECT_EQ(plain->labelText(), "Enter name:");
    EXPECT_EQ(plain->textValue(), "debug");
    EXPECT_TRUE(plain->comboBoxItems().isEmpty());

    r.Items = {"default layout", "wide"};
    auto combo = BuildInputDialog(r, nullptr);
    EXPECT_EQ(combo->comboBoxItems(), r.Items);
    EXPECT_TRUE(combo->isComboBoxEditable());
    EXPECT_EQ(combo->textValue(), "debug");

    TDialogResponder responder;
    WhenShown<QInputDialog>([](QInputDialog* d) {
        d->setTextValue("typed");
        d->accept();
    });
    const TPromptAnswer accepted = responder.Respond(r);
    EXPECT_EQ(accepted.Result, mrOk);
    EXPECT_EQ(accepted.Text, "typed");

    WhenShown<QInputDialog>([](QInputDialog* d) { d->reject(); });
    EXPECT_EQ(responder.Respond(r).Result, mrCancel);
}

// One request is changed step by step, so settings carry over into later kinds. MultiSelect is
// still true when the folder dialog is built, yet the mode has to be Directory.
TEST(PromptDialogs, FileDialogsAreSetUpForTheirKind)
{
    TPromptRequest r;
    r.Kind = pkSaveFile;
    r.Title = "Save a.py As";
    r.Folder = QDir::tempPath();
    r.Filter = "Python files (*.py;*.pyw)|*.py;*.pyw|All files (*.*)|*.*";
    r.DefaultExt = ".py";
    auto save = BuildFileDialog(r, nullptr);
    EXPECT_EQ(save->windowTitle(), "Save a.py As");
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save->defaultSuffix(), "py");
    EXPECT_EQ(save->directory().absolutePath(), QDir(QDir::tempPath()).absolutePath());
    EXPECT_EQ(save->nameFilters(), QStringList({"Python files (*.py *.pyw)", "All files (*)"}));
    // OverwritePrompt hasn't been set yet, so this also pins its default to true. The Qt option is
    // the inverse of the field.
    EXPECT_FALSE(save->testOption(QFileDialog::DontConfirmOverwrite));
    r.OverwritePrompt = false;
    EXPECT_TRUE(BuildFileDialog(r, nullptr)->testOption(QFileDialog::DontConfirmOverwrite));

    r.Kind = pkOpenFile;
    EXPECT_EQ(BuildFileDialog(r, nullptr)->fileMode(), QFileDialog::ExistingFile);
    r.MultiSelect = true;
    EXPECT_EQ(BuildFileDialog(r, nullptr)->fileMode(), QFileDialog::ExistingFiles);
    r.Kind = pkSelectFolder;
    auto folder = BuildFileDialog(r, nullptr);
    EXPECT_EQ(folder->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(folder->testOption(QFileDialog::ShowDirsOnly));
}

TEST(PromptDialogs, FileDialogsAnswerTheChosenFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A real file is needed because QFileDialog in ExistingFile mode doesn't accept a name that
    // isn't on disk.
    QFile existing(dir.filePath("a.py"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    TDialogResponder responder;

    TPromptRequest open;
    open.Kind = pkOpenFile;
    open.Folder = dir.path();
    WhenShown<QFileDialog>([](QFileDialog* d) {
        d->selectFile("a.py");
        static_cast<QDialog*>(d)->accept(); // QFileDialog hides accept()
    });
    const TPromptAnswer opened = responder.Respond(open);
    EXPECT_EQ(opened.Result, mrOk);
    EXPECT_EQ(opened.Files, QStringList({dir.filePath("a.py")}));

    TPromptRequest save;
    save.Kind = pkSaveFile;
    save.Folder = dir.path();
    save.DefaultExt = "py";
    WhenShown<QFileDialog>([](QFileDialog* d) {
        d->selectFile("new");
        static_cast<QDialog*>(d)->accept();
    });
    // The name new has no extension, so DefaultExt makes it new.py. That file doesn't exist in the
    // fresh folder, so no overwrite question opens to hold up accept.
    EXPECT_EQ(responder.Respond(save).Files, QStringList({dir.filePath("new.py")}));

    WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
    const TPromptAnswer cancelled = responder.Respond(save);
    EXPECT_EQ(cancelled.Result, mrCancel);
    EXPECT_TRUE(cancelled.Files.isEmpty());
}

// The input alternates descriptions and pattern lists, separated by bars. A pattern list already
// at the end of a description is replaced, not repeated: All files (*.*)|*.* becomes All files
// (*). Executables|*.exe has none and gains one. Text without a bar passes through unchanged, and
// Odd| without a pattern matches everything.
TEST(PromptDialogs, FiltersConvertToQtsForm)
{
    const struct
    {
        const char* filter;
        const char* qt;
    } cases[] = {
        {"", ""},
        {"*.txt (*.txt)", "*.txt (*.txt)"},
        {"Executables|*.exe", "Executables (*.exe)"},
        {"Python files (*.py;*.pyw)|*.py;*.pyw|HTML files (*.html;*.htm)|*.html;*.htm|All files "
         "(*.*)|*.*",
         "Python files (*.py *.pyw);;HTML files (*.html *.htm);;All files (*)"},
        {"Help files (*.html;*.htm;*.chm)|*.html;*.htm;*.chm", "Help files (*.html *.htm *.chm)"},
        {"Odd|", "Odd (*)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogFilterToQt(QString::fromUtf8(c.filter)), QString::fromUtf8(c.qt))
            << c.filter;
}
