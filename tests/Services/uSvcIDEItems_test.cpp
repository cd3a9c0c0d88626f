// File and project templates on real folders: the scan of the settings folder's templates and of
// registered folders, the copies with their questions, clashes and permission bits, the project
// that opens afterwards, and templates or targets that would write where they must not.
#include "Services/ProjectTestSupport.h"
#include "Services/uSvcIDEItems.h"
#include "support/Permissions.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>

#include <csignal>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TTree = std::map<QString, QByteArray>;

// Each test starts with an empty templates folder, fills it with AddTemplate, and has Find or
// Names rescan it before looking at the result. The helpers are static and public, so the plain
// TEST at the end of the file can build a template without this fixture.
class Templates : public ProjectFixture
{
public:
    void SetUp() override
    {
        // The base class must run first: the seeding would otherwise come after the removal below
        // and bring the shipped templates back.
        ProjectFixture::SetUp();
        // The settings folder was seeded with the shipped templates; each test brings its own.
        QDir(AppPaths.FileTemplatesFolder).removeRecursively();
        // The removal takes the folder itself as well, so it is made again for the scan to find it
        // empty, not missing.
        QDir().mkpath(AppPaths.FileTemplatesFolder);
    }

    // A template folder below aParent (the settings folder's templates by default) with its
    // template.ini and content: "x/" is a folder, anything else a file with its bytes.
    static QString AddTemplate(const QString& aName, const QByteArray& aIni,
                               const TTree& aContent = {}, QString aParent = QString())
    {
        // The settings path is read at call time, not as a default argument, because it is known
        // only after SetUp.
        if (aParent.isEmpty())
            aParent = AppPaths.FileTemplatesFolder;
        // The settings path already ends in a slash, so the joined path can hold two in a row,
        // which the file system treats as one.
        const QString folder = aParent + "/" + aName;
        Put(folder + "/template.ini", aIni);
        // The content folder is made even when aContent is empty, so a test without files differs
        // from real templates only in having nothing to copy.
        QDir().mkpath(folder + "/__content");
        for (const auto& [name, bytes] : aContent) {
            if (name.endsWith('/'))
                QDir().mkpath(folder + "/__content/" + name);
            else
                Put(folder + "/__content/" + name, bytes);
        }
        return folder;
    }

    // The values go in unescaped, so the ini holds them exactly as a test spells them. Starting
    // with a QByteArray makes each + join text rather than add pointers.
    static QByteArray FileIni(const char* aName, const char* aFile, const char* aTarget)
    {
        return QByteArray("[General]\nKind=file\nName=") + aName + "\nCategory=Files\n" +
               "DefaultTargetName=" + aTarget + "\nFileToCopy=" + aFile + "\n";
    }
    static QByteArray ProjectIni(const char* aName, const char* aTarget = "proj")
    {
        return QByteArray("[General]\nKind=project\nName=") + aName +
               "\nCategory=projects\nDefaultTargetName=" + aTarget + "\n";
    }

    // Answers the first template with this display name, or nullptr. Every call rescans, so
    // templates added a moment ago are seen, and no test here uses an earlier result after calling
    // Find again.
    static TTemplateItem* Find(const QString& aName)
    {
        IDEItemService->Refresh();
        for (int i = 0; i < IDEItemService->TemplateCount(); ++i)
            if (IDEItemService->Templates(i)->DisplayName == aName)
                return IDEItemService->Templates(i);
        return nullptr;
    }

    // Keeps the service's order and its duplicates, which the test for registered folders
    // compares. A test that doesn't care about the order sorts the list itself.
    static QStringList Names()
    {
        IDEItemService->Refresh();
        QStringList names;
        for (int i = 0; i < IDEItemService->TemplateCount(); ++i)
            names << IDEItemService->Templates(i)->DisplayName;
        return names;
    }

    // Every entry below a folder, relative, sorted; folders end with "/".
    static QStringList Listing(const QString& aFolder)
    {
        // A missing folder and an empty one both give an empty list, so a test that must tell them
        // apart checks for existence separately.
        QStringList result;
        // Hidden and System bring in dot files, broken links and FIFOs, so leftovers of those
        // kinds can't go unnoticed. Links to folders are listed but not entered.
        QDirIterator it(aFolder,
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // isDir() follows links, hence the second check: a link to a folder shows as "pkg", a
            // real folder as "pkg/".
            result << QDir(aFolder).relativeFilePath(info.filePath()) +
                          (info.isDir() && !info.isSymLink() ? "/" : "");
        }
        // The iterator promises no order, so without sorting the comparisons would depend on the
        // file system.
        result.sort();
        return result;
    }

    // Runs the instantiation and answers the abort's message, or "" when it did not raise.
    static QString Instantiate(TTemplateItem* aTemplate, const QString& aTarget)
    {
        // The target has to be set before the call, which takes no path of its own.
        aTemplate->TargetFullPath = aTarget;
        // Only ETemplateAbort becomes an answer. Any other exception passes through and fails the
        // test instead of looking like a refusal.
        try {
            aTemplate->Instantiniate();
        } catch (const ETemplateAbort& e) {
            return e.Message();
        }
        return QString();
    }

    // Permission bits only: the mask drops the file type, so a regular file with st_mode 0100750
    // gives 0750. A path that can't be read with stat gives 0, which matches none of the modes
    // expected here.
    static mode_t ModeOf(const QString& aPath)
    {
        struct stat st;
        return ::stat(QFile::encodeName(aPath).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
};

} // namespace

TEST_F(Templates, OnlyFoldersWithAKnownKindAndANameAreTemplates)
{
    const QString root = AppPaths.FileTemplatesFolder;
    // The blanks around the values are deliberate: the checks below show which fields are trimmed
    // and which keep them.
    AddTemplate("project", "[General]\nKind=Project\nName=  A project  \nCategory= web \n"
                           "Description= one, two; three \nDefaultTargetName= keep \n"
                           "ResponsiblePlugin= plug \n");
    // The kind is matched without regard to case, here in capitals and above as "Project".
    AddTemplate("file", FileIni("A file", "a.py", "a.py").replace("Kind=file", "Kind=FILE"));
    AddTemplate("script", "[General]\nKind=script\nName=A script\n");
    // A name of nothing but blanks is empty after trimming and counts as no name.
    AddTemplate("noname", "[General]\nKind=file\nName=   \n");
    AddTemplate("nokind", "[General]\nName=No kind\n");
    // The bytes FF and FE never occur in valid UTF-8. Such an ini drops the whole template rather
    // than showing a damaged name.
    AddTemplate("malformed", QByteArray("[General]\nKind=file\nName=Bad \xff\xfe\n"));
    // Kind and name are valid, so only the size can rule this one out. The padding alone is
    // MaxTemplateIniSize bytes, and the lines before it push the file over the limit.
    AddTemplate("huge", ProjectIni("Huge") + "; " +
                            QByteArray(int(TIDEItemService::MaxTemplateIniSize), 'x') + "\n");
    QDir().mkpath(root + "/noini");
    // The text is a valid ini but lies directly in the templates folder as a file. Only folders
    // count as templates.
    Put(root + "/plainfile", ProjectIni("Plain file"));
    // A FIFO named template.ini must not block the scan.
    QDir().mkpath(root + "/fifo");
    // Opening a FIFO for reading waits until somebody opens it for writing, which nobody does
    // here, so a scan that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/fifo/template.ini").constData(), 0600), 0);

    QStringList names = Names();
    // The order of the scan is not what this test is about, so it is taken out of the comparison.
    names.sort();
    EXPECT_EQ(names, QStringList({"A file", "A project"}));
    TTemplateItem* project = Find("A project");
    ASSERT_NE(project, nullptr);
    EXPECT_NE(qobject_cast<TProjectTemplate*>(project), nullptr);
    EXPECT_EQ(project->Category, "web");
    EXPECT_EQ(project->Description, "one, two; three");
    // Unlike name, category, description and plugin, the target name keeps its blanks, because
    // they can be part of a file name.
    EXPECT_EQ(project->DefaultTargetName, " keep ");
    EXPECT_EQ(project->ResponsiblePlugin, "plug");
    EXPECT_EQ(project->SourceDirectory, root + "project/");
    EXPECT_NE(qobject_cast<TFileTemplate*>(Find("A file")), nullptr);
    EXPECT_EQ(qobject_cast<TFileTemplate*>(Find("A file"))->FileToCopy, "a.py");
}

TEST_F(Templates, RegisteredFoldersAreReadAfterTheSettingsFolderAsOftenAsRegistered)
{
    AddTemplate("own", FileIni("Own", "a.py", "a.py"));
    // This template lies outside the settings folder, so only a registration can bring it into the
    // list.
    const QString extra = AddTemplate("extra", FileIni("Extra", "a.py", "a.py"), {}, dir.path());
    IDEItemService->RegisterTemplate(extra);
    // A closing slash makes no difference to which folder is meant, and the second registration
    // counts on its own, so "Extra" appears twice.
    IDEItemService->RegisterTemplate(extra + "/");
    // A folder that doesn't exist can be registered, but it adds nothing to the list.
    IDEItemService->RegisterTemplate(dir.filePath("missing"));
    EXPECT_EQ(Names(), QStringList({"Own", "Extra", "Extra"}));
    // Takes back one of the two registrations, whichever spelling was used for them, so one
    // "Extra" stays.
    IDEItemService->UnregisterTemplate(extra + "/");
    EXPECT_EQ(Names(), QStringList({"Own", "Extra"}));
    IDEItemService->UnregisterTemplate(extra);
    // Nothing is registered under this path any more, and the extra call must leave the list as it
    // is.
    IDEItemService->UnregisterTemplate(extra);
    EXPECT_EQ(Names(), QStringList({"Own"}));
}

TEST_F(Templates, AFileTemplateCopiesItsFileWithItsPermissionsAndOpensIt)
{
    AddTemplate("script", FileIni("Script", "sub/script.py", "script.py"),
                {{"sub/script.py", "#!/usr/bin/env python3\nprint('hi')\n"}});
    // Owner 4+2+1 and group 4+1 make 0750, the mode expected of the copy below. It is set after
    // AddTemplate because the file has to exist first.
    QFile::setPermissions(AppPaths.FileTemplatesFolder + "script/__content/sub/script.py",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                              QFile::ReadGroup | QFile::ExeGroup);
    auto* t = Find("Script");
    ASSERT_NE(t, nullptr);
    QStringList log;
    t->MessageLog = &log;
    const QString target = dir.filePath("out/main.py");
    // The announcement is both returned and added to the log. It neither asks a question nor
    // writes a file, so it can run before the prompts are set up.
    EXPECT_EQ(t->PreInstantiniate(target), "Creating a file named " + target);
    EXPECT_EQ(log, QStringList({"Creating a file named " + target}));
    // The log is a local variable, so the template must not keep pointing at it after the test.
    t->MessageLog = nullptr;

    TTestPrompts prompts;
    prompts.Answer(mrYes); // create the missing folder
    EXPECT_EQ(Instantiate(t, target), "");
    EXPECT_EQ(prompts.Requests().at(0).Text,
              "Specified directory doesn't exist. Do you want to create it?");
    EXPECT_EQ(Bytes(target), "#!/usr/bin/env python3\nprint('hi')\n");
    EXPECT_EQ(ModeOf(target), 0750u);
    EXPECT_EQ(qobject_cast<TFileTemplate*>(t)->CreatedFile(), target);
    ASSERT_TRUE(EditorService->HasActiveBuffer());
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), target);
    // The copy is the only entry, so no temporary file was left beside it.
    EXPECT_EQ(Listing(dir.filePath("out")), QStringList({"main.py"}));
}

TEST_F(Templates, AFileTemplateAsksBeforeMakingAFolderOrReplacingAFile)
{
    AddTemplate("module", FileIni("Module", "m.py", "m.py"), {{"m.py", "new\n"}});
    const struct
    {
        const char* Name;
        // A case with Exists also needs FolderExists, as the old file has to lie somewhere.
        bool Exists;
        bool FolderExists;
        TModalResult Answer;
        const char* Question;
        bool Copied;
    } cases[] = {
        {"no folder, cancel", false, false, mrCancel,
         "Specified directory doesn't exist. Do you want to create it?", false},
        {"file exists, no", true, true, mrNo,
         "File '%1' already exists.\r\nDo you want to overwrite it?", false},
        {"file exists, yes", true, true, mrYes,
         "File '%1' already exists.\r\nDo you want to overwrite it?", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = dir.filePath(c.Name);
        const QString target = folder + "/m.py";
        if (c.FolderExists)
            QDir().mkpath(folder);
        if (c.Exists)
            Put(target, "old\n");
        // A fresh object for each case, so the requests counted below belong to this case alone.
        TTestPrompts prompts;
        prompts.Answer(c.Answer);
        // No and Cancel both end in the same abort message, whichever question they answer.
        EXPECT_EQ(Instantiate(Find("Module"), target), c.Copied ? "" : "User canceled.");
        ASSERT_EQ(prompts.Requests().size(), 1);
        // The question about the folder has no "%1", so the replacement leaves it unchanged.
        EXPECT_EQ(prompts.Requests()[0].Text, QString(c.Question).replace("%1", target));
        // Bytes answers "<missing>" for a file that isn't there, which tells a refused copy apart
        // from an empty file.
        EXPECT_EQ(Bytes(target), c.Copied ? "new\n" : c.Exists ? "old\n" : "<missing>");
        EXPECT_EQ(QFileInfo::exists(folder), c.FolderExists);
        if (c.Exists) {
            // Here the old file is really replaced: no numbered copy such as "m#1.py" appears,
            // unlike with project templates.
            EXPECT_EQ(Listing(folder), QStringList({"m.py"}));
        }
    }
}

TEST_F(Templates, ReplacingAFileThatIsOpenReloadsItsBuffer)
{
    AddTemplate("module", FileIni("Module", "m.py", "m.py"), {{"m.py", "new = 1\n"}});
    TBufferPage* buffer = OpenFile("m.py", "old = 1\n");
    ASSERT_NE(buffer, nullptr);
    TTestPrompts prompts;
    prompts.Answer(mrYes);
    // The file on disk changes underneath an open buffer. Without a reload the editor would still
    // show "old = 1".
    EXPECT_EQ(Instantiate(Find("Module"), dir.filePath("m.py")), "");
    EXPECT_EQ(EditorService->FindBuffer(dir.filePath("m.py"))->Memo()->AllText(), "new = 1\n");
}

TEST_F(Templates, AFileToCopyOutsideTheContentFolderIsRefused)
{
    Put(dir.filePath("secret.txt"), "secret\n");
    QDir().mkpath(AppPaths.FileTemplatesFolder + "link/__content");
    const struct
    {
        const char* Name;
        // From __content, three steps up pass the template's folder and the templates folder and
        // end in the parent of the latter.
        QString FileToCopy;
    } cases[] = {
        {"dotdot", "../../../secret.txt"},
        {"absolute", dir.filePath("secret.txt")},
        {"link", "out.txt"},
        {"missing", "nothing.txt"},
        {"folder", "sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = AddTemplate(
            c.Name, FileIni(c.Name, c.FileToCopy.toUtf8().constData(), "x.txt"), {{"sub/", ""}});
        // The link is made for every case, but only the "link" case names it. Its name looks
        // harmless and lies inside the content folder, so the check has to follow the link to
        // where it leads.
        ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("secret.txt")).constData(),
                            QFile::encodeName(folder + "/__content/out.txt").constData()),
                  0);
        // With the folder in place no question about creating it comes up, and the refusal must
        // come from the file to copy.
        QDir().mkpath(dir.filePath("target"));
        const QString message = Instantiate(Find(c.Name), dir.filePath("target/x.txt"));
        EXPECT_TRUE(message.startsWith("Cannot copy \"")) << qPrintable(message);
        EXPECT_EQ(Listing(dir.filePath("target")), QStringList());
    }
}

TEST_F(Templates, NumberedNamesKeepEveryPartOfTheName)
{
    // Takes the first number for "taken.py", which therefore has to get 2. The other names find
    // number 1 free.
    Put(dir.filePath("taken#1.py"), "");
    const struct
    {
        const char* Name;
        const char* Numbered;
    } cases[] = {
        {"a.py", "a#1.py"},       {"a.tar.gz", "a#1.tar.gz"},       {"Makefile", "Makefile#1"},
        {".bashrc", ".bashrc#1"}, {".config.ini", ".config#1.ini"}, {"taken.py", "taken#2.py"},
        {"name.", "name#1."},
    };
    // The number goes before the first dot that isn't the leading character, or at the end when
    // there is none: "a.tar.gz" gives "a#1.tar.gz", ".bashrc" gives ".bashrc#1". The plain name
    // needn't exist, since the function always numbers it.
    for (const auto& c : cases)
        EXPECT_EQ(NumberedClashName(dir.path(), c.Name), dir.filePath(c.Numbered)) << c.Name;
}

TEST_F(Templates, AProjectTemplateCopiesItsTreeKeepsClashingFilesAndOpensTheProject)
{
    AddTemplate("proj", ProjectIni("Project"),
                {{"a.py", "template a\n"},
                 {"a.tar.gz", "template archive\n"},
                 {"Makefile", "template make\n"},
                 {"pkg/__init__.py", "template init\n"},
                 {"pkg/sub/deep.py", "deep\n"},
                 {"empty/", ""},
                 {"run.sh", "#!/bin/sh\n"}});
    QFile::setPermissions(AppPaths.FileTemplatesFolder + "proj/__content/run.sh",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // MakeTree fills each file with its own name, so the checks below can tell from the bytes
    // where an old file went.
    const QString target = MakeTree(dir.filePath("target"), {"a.py", "a#1.py", "Makefile", "pkg/"});
    Put(target + "/a.tar.gz", "old archive\n");

    TTemplateItem* t = Find("Project");
    QStringList log;
    t->MessageLog = &log;
    EXPECT_EQ(t->PreInstantiniate(target),
              "Press <Finish> to create the project in \"" + target + "\"..");
    t->MessageLog = nullptr;
    TTestPrompts prompts;
    prompts.Answer(mrYes);
    EXPECT_EQ(Instantiate(t, target), "");
    EXPECT_EQ(prompts.Requests().at(0).Text,
              "This directory contains files. Same named files will be overwritten!\r\nAre you "
              "sure to proceed?");
    EXPECT_EQ(prompts.Requests().at(0).Icon, mtWarning);

    EXPECT_EQ(Bytes(target + "/a.py"), "template a\n");
    EXPECT_EQ(Bytes(target + "/a#1.py"), "a#1.py");
    // The old "a.py" makes way for the template's file. "a#1.py" is already taken and must stay
    // untouched, so the old one moves on to "a#2.py".
    EXPECT_EQ(Bytes(target + "/a#2.py"), "a.py");
    EXPECT_EQ(Bytes(target + "/a#1.tar.gz"), "old archive\n");
    EXPECT_EQ(Bytes(target + "/Makefile#1"), "Makefile");
    // The target already had a "pkg" folder. Folders are merged, not renamed, and only clashing
    // files get numbers.
    EXPECT_EQ(Bytes(target + "/pkg/sub/deep.py"), "deep\n");
    EXPECT_EQ(ModeOf(target + "/run.sh"), 0700u);
    EXPECT_TRUE(QFileInfo(target + "/empty").isDir());
    ASSERT_NE(ProjectService->ActiveProject(), nullptr);
    EXPECT_TRUE(SameFileName(ProjectService->ActiveProject()->RootPath(), target));
}

TEST_F(Templates, ARefusedProjectCloseOrWarningCancelsAndWritesNothing)
{
    AddTemplate("proj", ProjectIni("Project"), {{"a.py", "a\n"}});
    MakeTree(Root(), {"x.py"});
    Open(Root());
    const QString busy = MakeTree(dir.filePath("busy"), {"keep.py"});
    const struct
    {
        const char* Name;
        QString Target;
        // The answers are used up in order: first whether the open project may close, then whether
        // to write into a folder with files. The first case stops after one question and must
        // leave the project open, or the second case would not be asked about it.
        QList<TModalResult> Answers;
    } cases[] = {
        {"close refused", dir.filePath("new"), {mrNo}},
        {"warning refused", busy, {mrYes, mrNo}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestPrompts prompts;
        for (const TModalResult answer : c.Answers)
            prompts.Answer(answer);
        EXPECT_EQ(Instantiate(Find("Project"), c.Target), "User canceled.");
        // Equal counts mean that no further question followed the refusal.
        EXPECT_EQ(prompts.Requests().size(), c.Answers.size());
    }
    // The target folder is made only after the questions, so a refusal doesn't leave even an empty
    // folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("new")));
    EXPECT_EQ(Listing(busy), QStringList({"keep.py"}));
}

TEST_F(Templates, AHandlerThatMakesTheProjectItselfSkipsTheCopy)
{
    AddTemplate("proj", ProjectIni("Project"), {{"a.py", "a\n"}});
    const QString target = dir.filePath("handled");
    QStringList seen;
    // The handler makes only the folder, not the file. Setting aHandled skips the copy, yet the
    // project still opens from the target, so the handler has to make sure that folder exists.
    IDEItemService->OnManualInstantiniation = [&](TTemplateItem* aSender, bool& aHandled) {
        seen << aSender->DisplayName;
        QDir().mkpath(target);
        aHandled = true;
    };
    EXPECT_EQ(Instantiate(Find("Project"), target), "");
    // The service outlives this lambda's captured locals, so the handler has to go before they do.
    IDEItemService->OnManualInstantiniation = nullptr;
    EXPECT_EQ(seen, QStringList({"Project"}));
    EXPECT_FALSE(QFileInfo::exists(target + "/a.py"));
    ASSERT_NE(ProjectService->ActiveProject(), nullptr);
}

TEST_F(Templates, TemplatesThatWouldWriteOutsideTheTargetOrCannotBeCopiedAreRefusedWhole)
{
    const QString outside = MakeTree(dir.filePath("outside"), {"private.txt"});
    const QByteArray outsidePath = QFile::encodeName(outside);
    // The destination is stored as given, so a relative one counts from the folder of the link:
    // ".." in "pkg/loop" leads to __content, which contains pkg again, and a copy that followed it
    // would never end.
    const auto link = [](const QString& aFolder, const char* aName, const QByteArray& aTo) {
        ASSERT_EQ(::symlink(aTo.constData(),
                            QFile::encodeName(aFolder + "/__content/" + aName).constData()),
                  0);
    };
    const struct
    {
        const char* Name;
        // This becomes DefaultTargetName in the ini. The first two cases are refused for it alone
        // and need no preparation.
        const char* TargetName;
        std::function<void(const QString& aTemplate, const QString& aTarget)> Prepare;
        const char* Message;
    } cases[] = {
        {"dotdot target name", "../evil", nullptr, "is not a plain file name"},
        {"absolute target name", "/tmp/evil", nullptr, "is not a plain file name"},
        {"link out of the content", "proj",
         [&](const QString& t, const QString&) { link(t, "leak", outsidePath); },
         "a symbolic link that leads outside its content folder"},
        {"link loop", "proj", [&](const QString& t, const QString&) { link(t, "pkg/loop", ".."); },
         "a symbolic link that leads back into its own folder"},
        {"broken link", "proj",
         [&](const QString& t, const QString&) { link(t, "broken", "nowhere"); },
         "a symbolic link that leads nowhere"},
        {"fifo", "proj",
         [](const QString& t, const QString&) {
             // Reading from a pipe nobody writes to would block the copy, so it has to be
             // recognised by its type before it is opened.
             ASSERT_EQ(::mkfifo(QFile::encodeName(t + "/__content/pkg/pipe").constData(), 0600), 0);
         },
         "which is neither a file nor a folder"},
        {"target link out", "proj",
         [&](const QString&, const QString& aTarget) {
             // Here the template is harmless and the target is the trap: its "pkg" is a link, so
             // writing "pkg/b.py" would land in the outside folder.
             QDir().mkpath(aTarget);
             ASSERT_EQ(::symlink(outsidePath.constData(),
                                 QFile::encodeName(aTarget + "/pkg").constData()),
                       0);
         },
         "a symbolic link that leads outside it"},
    };
    // A project is open so that the last check in the loop can show it was not closed.
    MakeTree(Root(), {"x.py"});
    Open(Root());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Earlier templates stay in the folder, so every case needs its own name for Find to pick
        // the right one.
        const QString name = QString("t%1").arg(++n);
        const QString folder =
            AddTemplate(name, ProjectIni(qPrintable(name), c.TargetName),
                        {{"a.py", "a\n"}, {"pkg/b.py", "b\n"}, {"pkg/inner/", ""}});
        const QString target = dir.filePath("target" + name);
        // Runs after AddTemplate because some links and the pipe go into folders that it makes.
        if (c.Prepare)
            c.Prepare(folder, target);
        // Usually empty, as most targets don't exist yet, but the last case has put its link
        // there. Comparing with this list covers both.
        const QStringList before = Listing(target);
        const QString message = Instantiate(Find(name), target);
        EXPECT_TRUE(message.contains(c.Message)) << qPrintable(message);
        EXPECT_EQ(Listing(target), before);
        EXPECT_EQ(Listing(outside), QStringList({"private.txt"}));
        // Refused before the open project was asked to close.
        EXPECT_NE(ProjectService->ActiveProject(), nullptr);
    }
}

TEST_F(Templates, AnUnwritableTargetFolderLeavesNothingBehind)
{
    // Some users, root above all, may write regardless of the mode, and then nothing below would
    // fail as expected.
    VELMOR_SKIP_UNLESS_PERMISSION_BITS_BIND();
    AddTemplate("proj", ProjectIni("Project"), {{"a.py", "a\n"}, {"pkg/b.py", "b\n"}});
    const QString locked = MakeTree(dir.filePath("locked"), {});
    // Read and execute without write: the folder can be listed and entered, but nothing can be
    // created in it.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(Instantiate(Find("Project"), locked + "/new/deeper"),
              "Cannot create the target directory!");
    const QString target = MakeTree(dir.filePath("readonly"), {"keep.py"});
    QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner);
    TTestPrompts prompts;
    // Answers the warning about "keep.py", so the copy really starts and fails at writing.
    prompts.Answer(mrYes);
    const QString message = Instantiate(Find("Project"), target);
    // Write permission comes back before the checks, so the temporary folder can be removed
    // whatever they find.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(message.startsWith("Cannot copy \"")) << qPrintable(message);
    EXPECT_TRUE(message.contains("Nothing was kept")) << qPrintable(message);
    EXPECT_EQ(Listing(target), QStringList({"keep.py"}));
    EXPECT_EQ(Listing(locked), QStringList());
}

// A write that fails half way (here: a file larger than the process may write) takes back what
// the copy did, renamed files included. The limit must not bind the test runner, so the check
// runs in a child process of this program with RLIMIT_FSIZE set; the parent makes the template,
// which the limit would cut short.
TEST_F(Templates, DISABLED_ADiskFullCopyIsTakenBack_Child)
{
    const QString templateFolder = qEnvironmentVariable("VELMOR_DISK_FULL_TEMPLATE");
    // The DISABLED_ prefix keeps this out of ordinary runs. When somebody runs disabled tests by
    // hand, the variable is missing and there is no template to copy.
    if (templateFolder.isEmpty())
        GTEST_SKIP() << "run by TemplatesDiskFull.AFailedWriteHalfWayLeavesTheTargetAsItWas";
    // The template lies in the parent's temporary folder, outside this process's own templates
    // folder, so it has to be registered.
    IDEItemService->RegisterTemplate(templateFolder);
    // The clash on "a.py" makes the copy rename a file, so that the taking back has a rename to
    // undo as well.
    const QString target = MakeTree(dir.filePath("target"), {"a.py"});
    TTestPrompts prompts;
    prompts.Answer(mrYes);
    const QString message = Instantiate(Find("Project"), target);
    EXPECT_TRUE(message.startsWith("Cannot copy \"")) << qPrintable(message);
    EXPECT_TRUE(message.contains("big.bin")) << qPrintable(message);
    EXPECT_TRUE(message.contains("Nothing was kept")) << qPrintable(message);
    EXPECT_EQ(Listing(target), QStringList({"a.py"}));
    // The original bytes, not "template a", show that the renamed file got its old name back.
    EXPECT_EQ(Bytes(target + "/a.py"), "a.py");
    EXPECT_EQ(ProjectService->ActiveProject(), nullptr);
}

TEST(TemplatesDiskFull, AFailedWriteHalfWayLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    // Only "big.bin" exceeds the limit: 256 * 1024 is 262144 bytes against 65536 allowed. The
    // small files beside it can be written, so there is something to take back.
    const QString folder = Templates::AddTemplate("proj", Templates::ProjectIni("Project"),
                                                  {{"a.py", "template a\n"},
                                                   {"b/small.py", "small\n"},
                                                   {"c/big.bin", QByteArray(256 * 1024, 'x')},
                                                   {"d.py", "d\n"}},
                                                  dir.path());
    QProcess child;
    // The child is this same test program, told to run just the one disabled test.
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({"--gtest_also_run_disabled_tests",
                        "--gtest_filter=Templates.DISABLED_ADiskFullCopyIsTakenBack_Child"});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMOR_DISK_FULL_TEMPLATE", folder);
    child.setProcessEnvironment(environment);
    // Runs in the child between fork and exec. Both the ignored signal and the limit survive the
    // exec, while the parent stays unlimited.
    child.setChildProcessModifier([] {
        // Writes beyond 64 KB fail with EFBIG instead of killing the child.
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are the same, so the child can't raise its own limit again.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    // Both channels arrive through one pipe, which the file size limit doesn't affect, so the
    // child's full output is there for the failure messages.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    // The exit code alone isn't enough: it is also 0 when the test was skipped or the filter
    // matched nothing. This text appears only if the one test really ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << qPrintable(output);
}
