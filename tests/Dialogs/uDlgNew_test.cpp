// The new-item wizard driven through its controls, over real template folders in the test's
// settings folder, creating real files and projects in a temporary folder.
#include "Dialogs/uDlgNew.h"

#include "Services/ProjectTestSupport.h"
#include "Services/uSvcIDEItems.h"
#include "uMainDataModule.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Builds small template folders and drives TdlgNew through its widgets. A test usually calls
// AddTemplate, then Show, then the typing and clicking helpers; the templates must come first
// because the dialog is built in Show.
class NewWizard : public ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        // Empties the templates folder so that the exact category and template lists depend on
        // nothing but what the test adds.
        QDir(AppPaths.FileTemplatesFolder).removeRecursively();
        QDir().mkpath(AppPaths.FileTemplatesFolder);
    }
    void TearDown() override
    {
        // The dialog goes before the services and folders it works on are torn down.
        dialog.reset();
        ProjectFixture::TearDown();
    }

    // Writes one template. With aFile it has that single file as its content, holding "# " and the
    // template's name; without aFile its content is a small package folder, as a project template
    // needs.
    static void AddTemplate(const QString& aFolder, const QString& aKind, const QString& aName,
                            const QString& aCategory, const QString& aTarget,
                            const QString& aFile = QString())
    {
        // The folder name is appended without a separator, so FileTemplatesFolder must end in one.
        const QString folder = AppPaths.FileTemplatesFolder + aFolder;
        // %2 appears twice: the name "Module" gives both Name=Module and Description=About Module,
        // which the description label is later checked against.
        Put(folder + "/template.ini",
            QString("[General]\nKind=%1\nName=%2\nCategory=%3\nDescription=About %2\n"
                    "DefaultTargetName=%4\nFileToCopy=%5\n")
                .arg(aKind, aName, aCategory, aTarget, aFile)
                .toUtf8());
        if (!aFile.isEmpty())
            Put(folder + "/__content/" + aFile, ("# " + aName + "\n").toUtf8());
        else
            Put(folder + "/__content/pkg/__init__.py", "");
    }

    // Prepare has to run before the dialog is shown, since it passes on the folder and category to
    // start with. A second call builds the new dialog first and then destroys the old one.
    void Show(const QString& aInitialDir = QString(), const QString& aCategory = QString())
    {
        dialog = std::make_unique<TdlgNew>();
        dialog->Prepare(aInitialDir, aCategory);
        dialog->show();
        QApplication::processEvents();
    }

    QStringList Categories() const
    {
        QStringList result;
        for (int i = 0; i < dialog->tvCategories->topLevelItemCount(); ++i)
            result << dialog->tvCategories->topLevelItem(i)->text(0);
        return result;
    }

    QStringList Listed() const
    {
        QStringList result;
        for (int i = 0; i < dialog->lvTemplates->count(); ++i)
            result << dialog->lvTemplates->item(i)->text();
        return result;
    }

    // Clicks the category as a user would. The text must match exactly and once; a failed
    // assertion returns from this helper and not from the calling test.
    void ClickCategory(const QString& aText)
    {
        const auto found = dialog->tvCategories->findItems(aText, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        const QRect rect = dialog->tvCategories->visualItemRect(found.first());
        QTest::mouseClick(dialog->tvCategories->viewport(), Qt::LeftButton, {}, rect.center());
    }

    void ClickTemplate(const QString& aText)
    {
        const auto found = dialog->lvTemplates->findItems(aText, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        const QRect rect = dialog->lvTemplates->visualItemRect(found.first());
        QTest::mouseClick(dialog->lvTemplates->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Deletes the proposed name before typing, so that an empty aText also leaves the field empty.
    void TypeName(const QString& aText)
    {
        dialog->edtFile->setFocus();
        dialog->edtFile->selectAll();
        QTest::keyClick(dialog->edtFile, Qt::Key_Delete);
        QTest::keyClicks(dialog->edtFile, aText);
    }

    void TypeFolder(const QString& aFolder)
    {
        dialog->cbxDir->lineEdit()->selectAll();
        QTest::keyClicks(dialog->cbxDir->lineEdit(), aFolder);
    }

    // A simulated click on a disabled or hidden button would do nothing and the test would fail
    // later for no clear reason. The two assertions name the button at once.
    static void Click(QPushButton* aButton)
    {
        ASSERT_TRUE(aButton->isVisible()) << qPrintable(aButton->objectName());
        ASSERT_TRUE(aButton->isEnabled()) << qPrintable(aButton->objectName());
        QTest::mouseClick(aButton, Qt::LeftButton);
    }

    std::unique_ptr<TdlgNew> dialog;
};

} // namespace

TEST_F(NewWizard, CategoriesAreSortedWithProjectsFirstAndListTheirExactCase)
{
    // Added out of order on purpose, with two categories that differ in case alone.
    AddTemplate("w", "file", "Web page", "web", "index.html", "index.html");
    AddTemplate("f", "file", "Module", "Files", "m.py", "m.py");
    AddTemplate("f2", "file", "Lower module", "files", "l.py", "l.py");
    AddTemplate("p", "project", "Project", "projects", "proj");
    Show();
    EXPECT_EQ(dialog->windowTitle(), "New..");
    EXPECT_TRUE(dialog->edtFile->hasFocus());
    // "projects" leads although it would sort after "Files", and "Files" and "files" share one
    // entry.
    EXPECT_EQ(Categories(), QStringList({"projects", "Files", "web"}));
    // The first category is already chosen when the dialog opens, so its templates are listed
    // without a click.
    EXPECT_EQ(Listed(), QStringList({"Project"}));
    ClickCategory("web");
    EXPECT_EQ(Listed(), QStringList({"Web page"}));
    ClickCategory("Files");
    // Module and Lower module share this category entry, yet just one of them is listed. The next
    // check takes the name from the list and so does not fix which one it is.
    EXPECT_EQ(Listed().size(), 1);
    EXPECT_EQ(dialog->stDescription->text(), " About " + Listed().first());
}

TEST_F(NewWizard, TheSelectedTemplateDecidesTheLabelButtonsAndProposedName)
{
    AddTemplate("f", "file", "Module", "Files", "untitled.py", "m.py");
    AddTemplate("p", "project", "Project", "projects", "MyProject");
    // The category is passed in lower case and still finds "Files".
    Show(dir.path(), "files");
    EXPECT_EQ(dialog->tvCategories->currentItem()->text(0), "Files");
    EXPECT_EQ(dialog->lblFilename->text(), "&Filename:");
    EXPECT_EQ(dialog->edtFile->text(), "untitled.py");
    // The proposal is fully selected, so the first key typed replaces it.
    EXPECT_EQ(dialog->edtFile->selectedText(), "untitled.py");
    EXPECT_TRUE(dialog->btnOK->isVisible());
    EXPECT_FALSE(dialog->btnNext->isVisible());
    // A name made of spaces counts as no name. Next is checked too, although it is hidden for a
    // file template.
    TypeName("   ");
    EXPECT_FALSE(dialog->btnOK->isEnabled());
    EXPECT_FALSE(dialog->btnNext->isEnabled());

    // Choosing another template replaces the typed spaces with its own proposal, which is why Next
    // is enabled again.
    ClickCategory("projects");
    EXPECT_EQ(dialog->lblFilename->text(), "&Project name:");
    EXPECT_EQ(dialog->edtFile->text(), "MyProject");
    // A file is created from the first page with OK; a project has a second page, so Next takes
    // the place of OK.
    EXPECT_TRUE(dialog->btnNext->isVisible());
    EXPECT_TRUE(dialog->btnNext->isEnabled());
    EXPECT_FALSE(dialog->btnOK->isVisible());

    // No selection: nothing to create.
    dialog->lvTemplates->clearSelection();
    EXPECT_EQ(dialog->stDescription->text(), " Select an item..");
    EXPECT_FALSE(dialog->btnOK->isEnabled());
    EXPECT_FALSE(dialog->btnNext->isVisible());
}

TEST_F(NewWizard, ANameWithoutExtensionTakesTheProposedOneAndOKCreatesTheFile)
{
    AddTemplate("f", "file", "Module", "Files", "untitled.py", "m.py");
    // "main" gets ".py" from the proposed "untitled.py"; "main.txt" already has an extension and
    // keeps it.
    const struct
    {
        const char* Typed;
        const char* Created;
    } cases[] = {{"main", "main.py"}, {"main.txt", "main.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        // The previous pass closed its dialog with OK, so each case needs a new one.
        Show(dir.path());
        TypeName(c.Typed);
        EXPECT_EQ(dialog->Target(), dir.filePath(c.Created));
        Click(dialog->btnOK);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        // The content comes from the template's m.py, whatever the new file is called.
        EXPECT_EQ(Bytes(dir.filePath(c.Created)), "# Module\n");
        EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), dir.filePath(c.Created));
    }
}

TEST_F(NewWizard, AFailureStaysInTheWizardWithItsReasonInTheLog)
{
    AddTemplate("f", "file", "Module", "Files", "untitled.py", "m.py");
    // An existing file with the target name makes OK ask before overwriting; the answer No below
    // becomes the failure being tested.
    Put(dir.filePath("main.py"), "mine\n");
    Show(dir.path());
    TypeName("main");
    {
        // Lives in its own block, so the prompts are gone again before the wizard is used further.
        TTestPrompts prompts;
        prompts.Answer(mrNo);
        Click(dialog->btnOK);
    }
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->fFinishFrame->isVisible());
    EXPECT_EQ(dialog->fFinishFrame->memoLog->toPlainText(),
              "Could not create a new Module!\nReason:\nUser canceled.");
    // The refused overwrite must leave the old content untouched.
    EXPECT_EQ(Bytes(dir.filePath("main.py")), "mine\n");
    // Back to the first page to choose another name.
    Click(dialog->btnBack);
    // The same dialog is used again: a failure must not stop a second attempt with a free name.
    TypeName("other");
    Click(dialog->btnOK);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Bytes(dir.filePath("other.py")), "# Module\n");

    // A name that would leave the chosen folder never reaches the template.
    Show(dir.path());
    // Joined to the chosen folder, this name would point to its parent folder.
    TypeName("../escape");
    Click(dialog->btnOK);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->fFinishFrame->memoLog->toPlainText().contains(
        "\"../escape\" is not a valid file name."));
    // Looks for "escape.py" because the proposed extension would have been added to the typed
    // name.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir.path()).path() + "/escape.py"));
}

TEST_F(NewWizard, AProjectGoesThroughTheSecondPageAndOpensAsTheActiveProject)
{
    AddTemplate("p", "project", "Project", "projects", "MyProject");
    Show(dir.path(), "projects");
    TypeName("Demo");
    Click(dialog->btnNext);
    const QString target = dir.filePath("Demo");
    // The second page shows the full target, the chosen folder plus the typed name, before Finish
    // is pressed.
    EXPECT_EQ(dialog->fFinishFrame->memoLog->toPlainText(),
              "Press <Finish> to create the project in \"" + target + "\"..");
    EXPECT_TRUE(dialog->btnFinish->hasFocus());
    EXPECT_TRUE(dialog->btnBack->isVisible());
    EXPECT_FALSE(dialog->btnNext->isVisible());
    Click(dialog->btnBack);
    EXPECT_TRUE(dialog->Panel1->isVisible());
    EXPECT_TRUE(dialog->btnNext->isVisible());
    EXPECT_FALSE(dialog->btnFinish->isVisible());
    // The folder is changed after the second page has been seen once, so Next must work out the
    // target again: "sub/Demo" and not the "Demo" shown before.
    TypeFolder(dir.filePath("sub"));
    Click(dialog->btnNext);
    Click(dialog->btnFinish);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_NE(ProjectService->ActiveProject(), nullptr);
    EXPECT_TRUE(
        SameFileName(ProjectService->ActiveProject()->RootPath(), dir.filePath("sub/Demo")));
    // Without a FileToCopy the template's content folder is taken over with its subfolders.
    EXPECT_TRUE(QFileInfo(dir.filePath("sub/Demo/pkg/__init__.py")).isFile());
}

// Goes from the weakest source to the strongest. Each step adds one source while the earlier ones
// stay in place, so each result also shows which source wins.
TEST_F(NewWizard, TheFolderComesFromTheCallerTheProjectTheBufferOrTheDefault)
{
    AddTemplate("f", "file", "Module", "Files", "m.py", "m.py");
    AppOptions->DefProjectsDir = dir.filePath("default");
    // No file and no project is open yet, which leaves the default folder.
    Show();
    EXPECT_EQ(dialog->cbxDir->currentText(), dir.filePath("default"));
    Put(dir.filePath("sub/a.py"), "a = 1\n");
    ASSERT_TRUE(EditorService->Open(dir.filePath("sub/a.py"), TOpenOptions()));
    Show();
    // The folder of the active buffer, shown with a trailing slash; the default is still set but
    // no longer used.
    EXPECT_EQ(dialog->cbxDir->currentText(), dir.filePath("sub") + "/");
    // The buffer from "sub" stays open, so the project's root has to win over it.
    MakeTree(Root(), {"x.py"});
    Open(Root());
    Show();
    EXPECT_TRUE(SameFileName(dialog->cbxDir->currentText(), Root()));
    // A folder given by the caller beats the open project and is shown as passed.
    Show("/given");
    EXPECT_EQ(dialog->cbxDir->currentText(), "/given");
}

// The shipped templates, seeded into the settings folder at start-up, through File > New...
using ShippedTemplates = ProjectFixture;

// Runs on ProjectFixture itself, because SetUp of NewWizard would delete the templates that this
// test is about.
TEST_F(ShippedTemplates, FileNewOffersThemAndMakesAWorkingProject)
{
    auto actions = std::make_unique<TMainDataModule>();
    MainDataModule = actions.get();
    // Clears the global pointer before the object it points to is destroyed. As a guard it also
    // runs when an assertion ends the test early.
    const auto release = qScopeGuard([&actions] {
        MainDataModule = nullptr;
        actions.reset();
    });

    QStringList categories, listed, log;
    bool driven = false;
    // Queued before the action is triggered, since the trigger does not return until the modal
    // wizard is closed.
    QTimer::singleShot(0, [&] {
        auto* wizard = qobject_cast<TdlgNew*>(QApplication::activeModalWidget());
        if (!wizard)
            return;
        // Tells a wizard that never appeared apart from one that was driven but gave wrong
        // results.
        driven = true;
        for (int i = 0; i < wizard->tvCategories->topLevelItemCount(); ++i) {
            QTreeWidgetItem* node = wizard->tvCategories->topLevelItem(i);
            categories << node->text(0);
            // Changing the current category refills the template list, so the names have to be
            // collected category by category.
            wizard->tvCategories->setCurrentItem(node);
            for (int j = 0; j < wizard->lvTemplates->count(); ++j)
                listed << wizard->lvTemplates->item(j)->text();
        }
        // Returns to "projects", the first entry, because Next and Finish belong to project
        // templates. The name is left as proposed, which gives the "PythonProject" folder checked
        // below.
        wizard->tvCategories->setCurrentItem(wizard->tvCategories->topLevelItem(0));
        wizard->cbxDir->setEditText(dir.path());
        QTest::mouseClick(wizard->btnNext, Qt::LeftButton);
        QTest::mouseClick(wizard->btnFinish, Qt::LeftButton);
        // Kept for the failure message further down, where the wizard is no longer there to ask.
        log << wizard->fFinishFrame->memoLog->toPlainText();
        // A failed Finish leaves the wizard open. Rejecting it ends the modal loop, so the test
        // fails on its checks instead of hanging.
        if (wizard->isVisible())
            wizard->reject();
    });
    MainDataModule->Action("actFileNew")->trigger();
    EXPECT_TRUE(driven);
    EXPECT_EQ(categories, QStringList({"projects", "Files"}));
    // The names were gathered category by category; sorting makes the comparison independent of
    // their order in the lists.
    listed.sort();
    EXPECT_EQ(listed, QStringList({"Python Module", "Python Package", "Python Project",
                                   "Python Script", "Unit Test Module"}));

    const QString project = dir.filePath("PythonProject");
    ASSERT_NE(ProjectService->ActiveProject(), nullptr) << qPrintable(log.join("\n"));
    EXPECT_TRUE(SameFileName(ProjectService->ActiveProject()->RootPath(), project));
    for (const char* file :
         {"README.md", "app/__init__.py", "app/__main__.py", "tests/test_app.py"})
        EXPECT_TRUE(QFileInfo(project + "/" + file).isFile()) << file;
    // The project's own tests pass under the machine's Python 3.
    QProcess python;
    python.setWorkingDirectory(project);
    // unittest reports to standard error, so both channels are joined to get its report into the
    // failure message.
    python.setProcessChannelMode(QProcess::MergedChannels);
    // -B keeps Python from writing bytecode files into the project; unittest without further
    // arguments searches the working directory for tests.
    python.start("python3", {"-B", "-m", "unittest"});
    // The limit is 60 seconds. The call also returns false when python3 could not be started.
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAll().constData();
}
