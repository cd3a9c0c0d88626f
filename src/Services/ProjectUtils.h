#pragma once
// The project's metadata files in "__velmor": "project.ppr" (run tasks), "ignore.list" (the
// ignore patterns) and "project.hst" (open documents and breakpoints at the last close).
#include "Services/uTasks.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TIDEProject;
class TXmlSettingsStore;

// What "project.hst" holds, read without acting on it.
struct TProjectHistory
{
    struct TBreak
    {
        QString FileName;
        int LineNo = 0;
        bool Enabled = true;
        int HitcountToBreak = 0;
        QString Condition;
        bool CanExecStatement = true;
        QString ExecStatement;
    };
    // By page index; pages that were no text buffer leave no entry.
    QStringList Documents;
    std::vector<TBreak> Breakpoints;
};

// What "project.ppr" holds.
struct TProjectResource
{
    // Patterns of the old "ignored_files" element.
    QStringList IgnoredFiles;
    // Only tasks read whole are here.
    std::unique_ptr<TIDETasks> Tasks = std::make_unique<TIDETasks>();
};

class TProjectStreaming
{
public:
    static const QString IgnoreFileName;        // "ignore.list"
    static const QString DefaultIgnoreFileName; // "ignore.list.default"
    static const QString HistoryFileName;       // "project.hst"
    // Counts above this make a metadata file malformed.
    static constexpr int MaxCount = 10'000;

    // Fills the ignore list and the tasks. An existing file is never written; a missing
    // "project.ppr" is created holding only the empty root "settings". Raises on a malformed
    // file, which is then left as it is and not written by later saves either.
    static void LoadProjectSettings(TIDEProject* aProject);
    // Writes "ignore.list" and "project.ppr", each atomically, making the metadata folder first
    // when it is missing. Raises.
    static void SaveProjectSettings(TIDEProject* aProject);
    // Writes "project.hst"; a failure goes to the output window.
    static void SaveHistoryOfProject(TIDEProject* aProject);
    // Reopens the documents and adds the breakpoints of "project.hst"; a failure goes to the
    // output window, and what was done before it stays.
    static void LoadHistoryOfProject(TIDEProject* aProject);

    // The readers, on a loaded store. They raise on malformed content, leaving in aResult what
    // was read before it.
    static void ReadResource(const TXmlSettingsStore& aStore, TProjectResource& aResult);
    static void ReadHistory(const TXmlSettingsStore& aStore, TProjectHistory& aResult);
    // Lines split at CR LF, LF or CR; a line break at the end starts no line.
    static QStringList ReadLines(const QString& aText);
};
