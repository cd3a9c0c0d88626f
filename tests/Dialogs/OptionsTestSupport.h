#pragma once
// The options dialog over the real services, settings and main actions, with helpers that type
// into its controls as a user would and a fingerprint of the settings folder.
#include "Dialogs/OptionClasses.h"
#include "Dialogs/uDlgOptions.h"
#include "Editor/uCoreEditorDataModule.h"
#include "Platform/TMemIniFile.h"
#include "Services/EditorTestSupport.h"
#include "Services/uAppOptions.h"
#include "Services/uGUIThemes.h"
#include "support/TestPrompts.h"
#include "uMainDataModule.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

class OptionsFixture : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        LastOptionPageID.clear();
        module = std::make_unique<TMainDataModule>();
        MainDataModule = module.get();
        // The dark theme as a fresh settings folder gets it.
        QDir().mkpath(AppPaths.ThemesFolder);
        QFile::copy(QStringLiteral(VELMOR_SOURCE_ROOT) +
                        "/data/default_settings/themes/dark.theme.json",
                    AppPaths.ThemesFolder + "dark.theme.json");
        AppOptions->LoadFromDisk();
        // Languages, then the themes that carry their styles, as the start-up has them.
        coreModule = std::make_unique<TCoreEditorDataModule>();
        CoreEditorDataModule = coreModule.get();
        EditorService->ApplicationLoaded();
        // A folder as a saved run leaves it, so that Cancel has files to leave alone.
        ASSERT_TRUE(AppOptions->SaveToDisk()) << AppOptions->SaveErrors().toStdString();
    }

    void TearDown() override
    {
        dialog.reset();
        MainDataModule = nullptr;
        module.reset();
        LastOptionPageID.clear();
        EditorFixture::TearDown();
        CoreEditorDataModule = nullptr;
        coreModule.reset();
    }

    TdlgOptions* Open(const QString& aPage = QString())
    {
        dialog = std::make_unique<TdlgOptions>();
        if (!aPage.isEmpty())
            dialog->FocusPage(aPage);
        dialog->resize(900, 640);
        dialog->show();
        QApplication::processEvents();
        return dialog.get();
    }

    // The page of that class, after showing it through the tree.
    template <typename T> T* Show(const QString& aPage)
    {
        dialog->FocusPage(aPage);
        QApplication::processEvents();
        return dialog->Page<T>();
    }

    // Every file of the settings folder, its path and content, in one digest.
    static QByteArray SettingsFingerprint()
    {
        QStringList files;
        QDirIterator it(AppPaths.SettingsFolder, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QString& file : std::as_const(files)) {
            hash.addData(file.toUtf8());
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                hash.addData(f.readAll());
        }
        return hash.result().toHex();
    }

    // Replaces the field's text by typing, as a user does.
    static void Retype(QLineEdit* aEdit, const QString& aText)
    {
        aEdit->setFocus();
        aEdit->selectAll();
        QTest::keyClick(aEdit, Qt::Key_Delete);
        QTest::keyClicks(aEdit, aText);
    }

    static void ClickTree(TdlgOptions* aDialog, const QString& aCaption)
    {
        const QList<QTreeWidgetItem*> items =
            aDialog->tvCategories->findItems(aCaption, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1) << aCaption.toStdString();
        QTreeWidget* tree = aDialog->tvCategories;
        const QRect rect = tree->visualItemRect(items.first());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        QApplication::processEvents();
    }

    static QString SettingsValue(const QString& aSection, const QString& aKey)
    {
        TMemIniFile ini(AppPaths.MainSettingsFile);
        return ini.ReadString(aSection, aKey, "<none>");
    }

    std::unique_ptr<TCoreEditorDataModule> coreModule;
    std::unique_ptr<TMainDataModule> module;
    std::unique_ptr<TdlgOptions> dialog;
};
