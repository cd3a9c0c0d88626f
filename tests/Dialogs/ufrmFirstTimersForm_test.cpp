// The first-run form over the real settings: the machine's interpreters, the shipped keymap
// schemes and themes, chosen through the form's boxes.
#include "Dialogs/ufrmFirstTimersForm.h"

#include "Editor/CoreEditorAdapter.h"
#include "Services/EditorTestSupport.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "Services/uShortcutManager.h"
#include "Services/uSvcPythonEnvironments.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Gives each test loaded options, a current theme and an empty list of environments, so whatever
// the list holds later was put there by the test or by the form. The helpers work on the form's
// boxes and on the service's own collection, not on copies.
class FirstRunTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        AppOptions->LoadFromDisk();
        // The languages and the themes, as after loading.
        EditorService->ApplicationLoaded();
        // A fatal failure here keeps the test body from running, which matters because the tests
        // dereference the current theme without checking it again.
        ASSERT_NE(AppOptions->Themes()->CurrentTheme(), nullptr);
        // The tests compare exact counts with what the form detects, so nothing loaded earlier may
        // remain.
        PythonEnvironmentService->Environments()->Clear();
    }

    QStringList Items(const QComboBox* aBox) const
    {
        QStringList items;
        for (int i = 0; i < aBox->count(); ++i)
            items << aBox->itemText(i);
        return items;
    }

    // Picks the entry as the user does, through the box's list.
    static void Choose(QComboBox* aBox, const QString& aText)
    {
        // The match is exact and case-sensitive, and a missing entry gives -1.
        const int index = aBox->findText(aText);
        // A failed assertion leaves this helper but not the calling test. It also guards the
        // loops: with an index of -1 the second one would press Up at entry 0 forever.
        ASSERT_GE(index, 0) << qPrintable(aText);
        aBox->setFocus();
        // At most one of the two loops does anything: from entry 0 to entry 2 it presses Down
        // twice. Entries on the way become current too, and the box raises its activated signal
        // for each key, which setCurrentIndex would not do.
        while (aBox->currentIndex() < index)
            QTest::keyClick(aBox, Qt::Key_Down);
        while (aBox->currentIndex() > index)
            QTest::keyClick(aBox, Qt::Key_Up);
    }

    TPythonEnvironmentCollection* Environments() const
    {
        return PythonEnvironmentService->Environments();
    }
};

} // namespace

TEST_F(FirstRunTest, OffersTheDetectedInterpretersTheSchemesAndTheThemesWithTheCurrentOnesChosen)
{
    TfrmFirstTimersForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Welcome to Velmor!");
    // An empty box would have a current index of -1, so the check of the first entry depends on
    // this one.
    ASSERT_GT(form.cbxEnvironments->count(), 0) << "python3 is installed on every test machine";
    EXPECT_EQ(form.cbxEnvironments->currentIndex(), 0);
    EXPECT_TRUE(Items(form.cbxShortcutSchemes).contains("default"));
    EXPECT_TRUE(Items(form.cbxShortcutSchemes).contains("Linux editors"));
    EXPECT_EQ(form.cbxShortcutSchemes->currentText(), "default");
    EXPECT_EQ(form.cbxColorSchemes->currentText(),
              AppOptions->Themes()->CurrentTheme()->DisplayName());
    EXPECT_TRUE(form.Memo()->isReadOnly());
    EXPECT_TRUE(form.Memo()->AllText().contains("class Shape"));
}

TEST_F(FirstRunTest, AThemeChosenAppliesAtOnceAndStaysWhenTheFormIsClosed)
{
    TIDEThemes* themes = AppOptions->Themes();
    ASSERT_GE(themes->Count(), 2);
    const QString before = themes->CurrentTheme()->DisplayName();
    QString other;
    // Stops at the first theme whose name differs from the current one, because choosing the
    // current theme again would prove nothing. Display names are compared as they are what the box
    // lists.
    for (int i = 0; i < themes->Count() && other.isEmpty(); ++i)
        if (themes->GetTheme(i)->DisplayName() != before)
            other = themes->GetTheme(i)->DisplayName();
    TfrmFirstTimersForm form;
    form.show();
    Choose(form.cbxColorSchemes, other);
    // Checked while the form is still open: the theme does not wait for OK, unlike the
    // environments and the shortcut scheme.
    EXPECT_EQ(themes->CurrentTheme()->DisplayName(), other);
    form.reject();
    EXPECT_EQ(themes->CurrentTheme()->DisplayName(), other);
    // Closed without OK: the environments and the scheme stay as they were.
    EXPECT_EQ(Environments()->Count(), 0);
    EXPECT_EQ(AppOptions->ShortcutOptions()->CurrentScheme()->Name(), "default");
}

TEST_F(FirstRunTest, OkAddsTheDetectedInterpretersOnceAndMakesTheChosenOneCurrent)
{
    // Each pass makes a new form, but the service's list is not cleared in between, so the second
    // pass starts with what the first one added.
    for (int run = 0; run < 2; ++run) {
        TfrmFirstTimersForm form;
        form.show();
        const int detected = form.AutoDetected().Count();
        ASSERT_GT(detected, 0);
        // The last entry differs from the preselected first one wherever more than one interpreter
        // is found: with three detected, entry 2 is chosen.
        const int chosen = detected - 1;
        form.cbxEnvironments->setCurrentIndex(chosen);
        Choose(form.cbxShortcutSchemes, "Linux editors");
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        // A second run finds the same interpreters and adds none of them again.
        EXPECT_EQ(Environments()->Count(), detected) << run;
        ASSERT_NE(PythonEnvironmentService->CurrentEnvironment(), nullptr);
        // The path identifies the interpreter here, so the check does not depend on whether the
        // form and the service share an object.
        EXPECT_EQ(PythonEnvironmentService->CurrentEnvironment()->ExecutablePath,
                  form.AutoDetected().Items(chosen)->ExecutablePath);
        EXPECT_EQ(AppOptions->ShortcutOptions()->CurrentScheme()->Name(), "Linux editors");
    }
    EXPECT_TRUE(QFile::exists(AppPaths.EnvironmentsFile));
}

TEST_F(FirstRunTest, AnInterpreterConfiguredUnderTheSameNameStaysAndTheNewOneIsChosen)
{
    // Added before the form exists but named only after it is shown, since the name to clash with
    // is known only once the form has detected something.
    TPythonEnvironment* mine = Environments()->Add();
    TfrmFirstTimersForm form;
    form.show();
    ASSERT_GT(form.AutoDetected().Count(), 0);
    mine->SetDisplayName(form.AutoDetected().Items(0)->DisplayName());
    mine->ExecutablePath = "/opt/my/python3 -u";
    form.cbxEnvironments->setCurrentIndex(0);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // Compares pointers: the user's own entry must be the same object in the same place, not an
    // equal replacement.
    EXPECT_EQ(Environments()->Items(0), mine);
    // The detected interpreter with the clashing name is still added, because its path differs.
    // With two detected, the list ends up with three entries.
    EXPECT_EQ(Environments()->Count(), 1 + form.AutoDetected().Count());
    EXPECT_EQ(PythonEnvironmentService->CurrentEnvironment()->ExecutablePath,
              form.AutoDetected().Items(0)->ExecutablePath);
}

TEST_F(FirstRunTest, ExecuteShowsTheFormModallyAndIsVisibleOnlyMeanwhile)
{
    bool visibleInside = false;
    // The timer can fire only when an event loop runs, which first happens inside Execute. Closing
    // the modal form from there is what lets Execute return, and the captured local is still alive
    // then.
    QTimer::singleShot(0, [&visibleInside] {
        visibleInside = TfrmFirstTimersForm::IsVisible();
        if (QWidget* form = QApplication::activeModalWidget())
            form->close();
    });
    EXPECT_FALSE(TfrmFirstTimersForm::IsVisible());
    TfrmFirstTimersForm::Execute();
    EXPECT_TRUE(visibleInside);
    EXPECT_FALSE(TfrmFirstTimersForm::IsVisible());
}
