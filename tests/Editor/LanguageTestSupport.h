#pragma once

// A table of the built-in languages over the real data module, and text pages on a real tab
// control whose editors get their profile the way text pages install it.

#include "Editor/BufferPageEx.h"
#include "Editor/PageMasterView.h"
#include "Editor/uBuiltinLanguages.h"
#include "Editor/uCoreEditorDataModule.h"
#include "Editor/uLanguageProfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

// The text page of the editor service comes later: this one fills its sheet with a document
// editor and installs its file's profile whenever its name is set, as that page will.
class TLanguageTestPage : public TBufferPageEx
{
public:
    TLanguageTestPage(TPageMasterModel* aMaster, TLanguageProfiles& aProfiles)
        : TBufferPageEx(aMaster), fProfiles(aProfiles)
    {}

    void DoUnderlyingControlReady() override
    {
        auto* memo = new TCoreEditorControl(UnderlyingControl());
        if (!UnderlyingControl()->layout())
            new QVBoxLayout(UnderlyingControl());
        UnderlyingControl()->layout()->addWidget(memo);
        memo->UglyReferenceToBuffer_ = this;
        fMemo = memo;
    }
    void SetFileName(const QString& Value) override
    {
        fFileName = Value;
        fProfiles.InstallHooksToBuffer(this);
    }
    bool GetModified() const override { return fMemo && fMemo->Modified(); }
    void SetModified(bool Value) override { fMemo->SetModified(Value); }
    void SetNewAndUnsaved(bool Value) override { fNewAndUnsaved = Value; }

private:
    TLanguageProfiles& fProfiles;
};

class LanguageFixture : public ::testing::Test
{
protected:
    LanguageFixture()
    {
        fLanguages.SyntaxManager_ = fModule.SyntaxManager1.get();
        InitBuiltinLanguages(fLanguages);
        fPanel.resize(640, 400);
        fView = CreatePageMasterView(&fPanel, nullptr);
        fMaster = std::make_unique<TPageMasterModel>(fView);
        fPanel.show();
    }
    ~LanguageFixture() override { fMaster.reset(); }

    // A page for the file (written first when content is given), its text loaded.
    TLanguageTestPage* Open(const QString& aName, const QByteArray& aContent = {})
    {
        const QString path = fDir.filePath(aName);
        if (!aContent.isNull()) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(aContent);
        }
        TBasePageModelClass pageClass{QStringLiteral("TLanguageTestPage"),
                                      [this](TPageMasterModel* aMaster) {
                                          return new TLanguageTestPage(aMaster, fLanguages);
                                      }};
        auto* page = static_cast<TLanguageTestPage*>(fMaster->AddPage(pageClass, true));
        page->SetFileName(path);
        if (!aContent.isNull())
            page->Memo()->Lines().LoadFromFile(path);
        return page;
    }

    TCoreEditorDataModule fModule;
    TLanguageProfiles fLanguages;
    QTemporaryDir fDir;
    QWidget fPanel;
    TPageMasterView* fView = nullptr;
    std::unique_ptr<TPageMasterModel> fMaster;
};
