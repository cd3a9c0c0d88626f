#pragma once
// The item service: file and project templates. A template is a folder holding "template.ini",
// which describes it, and "__content", which is copied.
#include "Services/uServiceManager.h"
#include "Services/uTemplateCopy.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TMemIniFile;

// A template found by the scan. Scripts see its fields as properties.
class TTemplateItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString DisplayName MEMBER DisplayName)
    Q_PROPERTY(QString Description MEMBER Description)
    Q_PROPERTY(QString Category MEMBER Category)
    Q_PROPERTY(QString DefaultTargetName MEMBER DefaultTargetName)
    Q_PROPERTY(QString ResponsiblePlugin MEMBER ResponsiblePlugin)
    Q_PROPERTY(QString SourceDirectory MEMBER SourceDirectory)
    Q_PROPERTY(QString TargetFullPath MEMBER TargetFullPath)

public:
    // Reads the fields of section "General"; aSourceDirectory ends with "/".
    TTemplateItem(const TMemIniFile& Ini, const QString& aSourceDirectory);

    // The message shown before the user confirms; also appended to MessageLog when it is set.
    Q_INVOKABLE virtual QString PreInstantiniate(const QString& aTargetFullPath) = 0;
    // Creates the item at TargetFullPath; every refusal and failure raises ETemplateAbort.
    Q_INVOKABLE virtual void Instantiniate() = 0;

    // The folder holding TargetFullPath, with a trailing "/", and its last name.
    Q_INVOKABLE QString TargetDirectory() const;
    Q_INVOKABLE QString TargetFile() const;
    // "__content" of the template, with a trailing "/".
    QString ContentDirectory() const { return SourceDirectory + QStringLiteral("__content/"); }

    QString DisplayName;
    QString Description;
    QString Category;
    QString DefaultTargetName;
    QString ResponsiblePlugin;
    QString SourceDirectory;
    QString TargetFullPath;
    // Not owned; set by the wizard for one instantiation.
    QStringList* MessageLog = nullptr;

protected:
    void Log(const QString& aText);
    // Refuses a proposed target name that is not a single plain file name.
    void CheckDefaultTargetName() const;
};

class TFileTemplate : public TTemplateItem
{
    Q_OBJECT
    Q_PROPERTY(QString FileToCopy MEMBER FileToCopy)

public:
    TFileTemplate(const TMemIniFile& Ini, const QString& aSourceDirectory);

    QString PreInstantiniate(const QString& aTargetFullPath) override;
    void Instantiniate() override;

    QString FileToCopy;
    // The file the last instantiation created.
    const QString& CreatedFile() const { return fFile; }

private:
    QString fFile;
};

class TProjectTemplate : public TTemplateItem
{
    Q_OBJECT

public:
    using TTemplateItem::TTemplateItem;

    QString PreInstantiniate(const QString& aTargetFullPath) override;
    void Instantiniate() override;

private:
    void CopyContent(const std::vector<TTemplateEntry>& aEntries);
};

// Offered each project template before it is copied; a handler that sets Handled has made the
// project itself.
using TOnManualInstantiniation = std::function<void(TTemplateItem* Sender, bool& Handled)>;

class TIDEItemService : public TCustomIDEService
{
    Q_OBJECT
    Q_PROPERTY(int TemplateCount READ TemplateCount)

public:
    TIDEItemService();
    ~TIDEItemService() override;

    // Frees every template and scans "file_templates/", then the registered folders.
    Q_INVOKABLE void Refresh();
    // The folder is read at the next Refresh; a folder registered twice is read twice.
    Q_INVOKABLE void RegisterTemplate(const QString& aTemplateFolderPath);
    // Removes the first registration of the same folder, if any.
    Q_INVOKABLE void UnregisterTemplate(const QString& aTemplateFolderPath);

    int TemplateCount() const { return int(fList.size()); }
    Q_INVOKABLE TTemplateItem* Templates(int Index) const;

    // Not called while empty (scripting installs it).
    TOnManualInstantiniation OnManualInstantiniation;

    // A template.ini longer than this is no template.
    static constexpr qint64 MaxTemplateIniSize = 64 * 1024;

private:
    void ReadTemplateFolder(const QString& aFolder);

    std::vector<std::unique_ptr<TTemplateItem>> fList;
    std::unique_ptr<QStringList> fCustomTemplateFolders;
};

extern TIDEItemService* IDEItemService;

// The new-item wizard lives with the windows; the start-up code installs it here so that code
// below the windows (the start page) can open it.
using TNewItemWizardFunc = std::function<void(const QString& InitialDir, const QString& Category)>;
void SetNewItemWizard(TNewItemWizardFunc aWizard);
// Opens the wizard on the folder and category (either may be empty); false when none is
// installed.
bool ExecuteNewItemWizard(const QString& InitialDir, const QString& Category);
