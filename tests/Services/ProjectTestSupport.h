#pragma once
// Projects in real temporary folders, with the editor, project and GUI services started for
// real, and what the output window shows.
#include "Services/EditorTestSupport.h"
#include "Services/uProject.h"
#include "Services/uSvcProjects.h"
#include "Toolboxes/uTbxOutput.h"

#include <QDir>
#include <QFile>
#include <QStringList>

// Logs "<event> <project name or ->" for every project event.
class TProjectEventLog : public TCustom_ProjectEventObserver
{
public:
    TProjectEventLog() { ProjectService->RegisterEventObserver(this); }
    ~TProjectEventLog() override
    {
        if (ProjectService)
            ProjectService->UnRegisterEventObserver(this);
    }
    void OnProjectEvent(TIDEProject* aProject, TProjectEventType aEvent, void*) override
    {
        static const char* const names[] = {"peProjectLoaded",        "peProjectUnloading",
                                            "peProjectUnloaded",      "peProjectSaved",
                                            "peProjectItemRenamed",   "peSomethingChangedOnDisk",
                                            "peProjectOptionsChanged"};
        Log << QString::fromLatin1(names[aEvent]) + " " + (aProject ? aProject->Name() : "-");
        if (Answer)
            Answer(aProject, aEvent);
    }
    int Count(const QString& aLine) const { return int(Log.count(aLine)); }

    QStringList Log;
    std::function<void(TIDEProject*, TProjectEventType)> Answer;
};

class ProjectFixture : public EditorFixture
{
protected:
    void TearDown() override
    {
        // Closed by the test if it wanted the close; the rest goes with the registry.
        ProjectService->CloseActiveProjectHook = nullptr;
        EditorFixture::TearDown();
    }

    // Entries below the folder: "x/" is a folder, anything else a file holding its own name.
    QString MakeTree(const QString& aFolder, const QStringList& aEntries)
    {
        QDir().mkpath(aFolder);
        for (const QString& entry : aEntries) {
            const QString path = aFolder + "/" + entry;
            if (entry.endsWith('/')) {
                QDir().mkpath(path);
            } else {
                QDir().mkpath(QFileInfo(path).path());
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
                f.write(entry.toUtf8());
            }
        }
        return QDir::cleanPath(aFolder);
    }

    QString Root(const QString& aName = "proj") { return dir.filePath(aName); }

    TIDEProject* Open(const QString& aPath, bool aSilence = true)
    {
        ProjectService->OpenProject(aPath, aSilence);
        return ProjectService->ActiveProject();
    }

    static QString OutputText() { return tbxOutput ? tbxOutput->Memo()->AllText() : QString(); }

    // The visible items, relative, in the order of an iterator over the whole tree.
    static QStringList Walk(const TIDEProject* aProject)
    {
        QStringList result;
        auto it = aProject->Items()->CreateIterator(nullptr);
        while (it->Next())
            result << it->CurrentItemNode()->RelativePath();
        return result;
    }

    static QByteArray Bytes(const QString& aPath)
    {
        QFile f(aPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void Put(const QString& aPath, const QByteArray& aBytes)
    {
        QDir().mkpath(QFileInfo(aPath).path());
        QFile f(aPath);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(aBytes);
    }
};
