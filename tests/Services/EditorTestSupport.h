#pragma once
// The editor service started for real in a private settings folder, with a main window for its
// editor windows, files in a temporary folder, and an observer that logs every editor event.
// The code service's calls, and those of the other observers that are still stubs, are recorded
// through their hooks.
#include "Editor/BufferPage.h"
#include "Services/EditorForm.h"
#include "Services/IDEHistory.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcEditor.h"
#include "support/CoreTestSupport.h"
#include "support/TestPrompts.h"
#include "uMainForm.h"
#include "uStartup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Logs "<event> <page file name or ->[ Data1]" for every event; MRU changes only when asked.
class TRecordingObserver : public IEditorEventObserver
{
public:
    void OnEditorEvent(TEditorEventRecord& aEvent) override
    {
        if (aEvent.EventType != eetMRUChange || LogMRU)
            Log << Describe(aEvent);
        if (Answer)
            Answer(aEvent);
    }

    static QString Describe(const TEditorEventRecord& aEvent)
    {
        QString line = QString::fromLatin1(EditorEventName(aEvent.EventType));
        if (EventPageIsBuffer(aEvent))
            line += " " + QFileInfo(EventBufferFileName(aEvent)).fileName();
        if (!aEvent.Data1.isEmpty())
            line += " [" + QFileInfo(aEvent.Data1).fileName() + "]";
        if (aEvent.EventType == eetDocumentRenamed && aEvent.NewFileName())
            line += " -> " + QFileInfo(*aEvent.NewFileName()).fileName();
        return line;
    }

    QStringList Log;
    bool LogMRU = false;
    std::function<void(TEditorEventRecord&)> Answer;
};

class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RunUnitStartup();
        form = std::make_unique<TMainForm>();
        TServiceManager::InitializeServices();
        AppOptions->DefProjectsDir = dir.path();
        form->resize(800, 600);
        form->show();
        EditorService->RegisterEventObserver(&events);
        CodeService->CallHook = [this](const QString& aCall, TBufferPage*) {
            // The code service's own observer calls are not part of what the tests look at.
            if (!aCall.startsWith("eet"))
                events.Log << "code: " + aCall;
        };
    }

    void TearDown() override
    {
        EditorService->UnRegisterEventObserver(&events);
        form.reset();
    }

    QString Write(const QString& aName, const QByteArray& aContent = "text\n")
    {
        const QString path = dir.filePath(aName);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(aContent);
        return path;
    }

    QByteArray Read(const QString& aPath)
    {
        QFile f(aPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    TBufferPage* OpenFile(const QString& aName, const QByteArray& aContent = "text\n")
    {
        const QString path = Write(aName, aContent);
        EXPECT_TRUE(EditorService->Open(path, TOpenOptions()));
        return EditorService->FindBuffer(path);
    }

    TBuilderPageMaster* Host() const { return EditorService->ActiveEditor()->PageMaster(); }

    QStringList Captions() const
    {
        QStringList result;
        for (int i = 0; i < Host()->PageCount(); ++i)
            result << Host()->GetPage(i)->Caption();
        return result;
    }

    // Lets the windows destroyed with deleteLater go.
    static void Settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TCoreTestHome home;
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
    TRecordingObserver events;
};
