/*
 * Makes the running program the user's default for file extensions typed on an options page,
 * working in the user's own data and config folders. AssociateFiles splits the typed list and
 * passes each piece to AssociateExtension, which finds a MIME type or defines one, writes the
 * desktop entry and then makes that entry the default. The order matters, because the default
 * refers to the entry by file name and the entry has to list the type. The written files serve as
 * memory: globs and types from earlier calls are read back and extended. Failures travel as
 * exceptions up to AssociateFiles, which logs them and shows one message.
 */
#include "Dialogs/uFrameOpt_ShellIntegration.h"

#include "Platform/AtomicFile.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uGuardedSlot.h"
#include "Platform/uInternalLog.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcGUI.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uCommonUIFunctions.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QVBoxLayout>

namespace {

// This must stay equal to the type spelled out in the XML of AddVelmorGlob; otherwise the default
// would be set for a type that the package does not define.
const QString VelmorFileType = QStringLiteral("application/x-velmor-file");
const QString DesktopEntryName = QStringLiteral("velmor.desktop");

// The fallback starts with a slash because it is appended directly to the home folder: with the
// variable unset, "/.config" gives "<home>/.config". An absolute value goes through cleanPath, so
// "/data/" becomes "/data" and callers can append "/mime" without doubling the slash.
QString XdgHome(const char* aVariable, const QString& aFallback)
{
    const QString value = qEnvironmentVariable(aVariable);
    // XDG_DATA_HOME counts only when it is an absolute path; a relative one is ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + aFallback;
}

QString DataHome()
{
    return XdgHome("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}

QString ConfigHome()
{
    return XdgHome("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

// mkpath also succeeds when the folder already exists, so this can be called before every write.
// Failure is raised rather than returned, which stops the association before a later step depends
// on the folder.
void MakeFolder(const QString& aFolder)
{
    if (!QDir().mkpath(aFolder))
        throw EFileWriteError(QStringLiteral("Cannot create the folder \"%1\".").arg(aFolder));
}

// A file that is missing or cannot be opened reads as empty, so the first association starts with
// empty lists and needs no special case.
QByteArray ReadAll(const QString& aFileName)
{
    QFile file(aFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a helper with nothing to read and a time limit; false when it could not run or failed.
bool RunHelper(const QString& aProgram, const QStringList& aArguments)
{
    // Blocks the calling thread: up to 5 seconds for the start, 15 for the run and 1 more after a
    // kill, so about 21 seconds at worst.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(aProgram, aArguments);
    if (!process.waitForStarted(5000))
        return false;
    // Closing the input gives the helper an end of file at once, so one that tries to read does
    // not sit waiting until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(15000)) {
        // The short wait after the kill lets the process end before the QProcess object is
        // destroyed, which would otherwise happen while it is still running.
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    // Both tests are needed: a crashed helper has no meaningful exit code, and a normal exit can
    // still report failure with a code other than 0.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Adds a glob for the extension to Velmor's own MIME package and rebuilds the user's database.
void AddVelmorGlob(const QString& aExtension)
{
    // The package file is rebuilt as a whole on each call. Only the glob patterns of the old file
    // are carried over; other text in it is replaced by the fixed frame below.
    const QString mimeFolder = DataHome() + QStringLiteral("/mime");
    const QString packages = mimeFolder + QStringLiteral("/packages");
    MakeFolder(packages);
    const QString fileName = packages + QStringLiteral("/velmor.xml");
    QStringList globs;
    static const QRegularExpression globPattern(QStringLiteral("<glob pattern=\"([^\"]*)\"/>"));
    for (const auto& match : globPattern.globalMatch(QString::fromUtf8(ReadAll(fileName))))
        globs << match.captured(1).toHtmlEscaped();
    // ".foo" becomes the pattern "*.foo". It is escaped before the comparison because the list
    // holds escaped patterns, and an extension that is already listed is not added twice.
    const QString glob = (QStringLiteral("*") + aExtension).toHtmlEscaped();
    if (!globs.contains(glob))
        globs << glob;
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-velmor-file\">\n"
        "    <comment>Velmor file</comment>\n");
    for (const QString& g : std::as_const(globs))
        xml += QStringLiteral("    <glob pattern=\"%1\"/>\n").arg(g);
    xml += QStringLiteral("  </mime-type>\n</mime-info>\n");
    // The package has to be on disk before the helper runs, since update-mime-database builds its
    // result from the files in the packages folder.
    WriteFileAtomically(fileName, xml.toUtf8());
    // Without the tool the glob still stands for the next rebuild.
    RunHelper(QStringLiteral("update-mime-database"), {mimeFolder});
}

// Writes the desktop entry with the program and every type it opens so far.
void WriteDesktopEntry(const QString& aProgram, const QString& aMimeType)
{
    // Of an existing entry only the MimeType list survives; all other keys are written anew, so
    // the Exec line follows the program passed last.
    const QString fileName = VelmorDesktopEntryPath();
    MakeFolder(QFileInfo(fileName).absolutePath());
    QStringList types;
    // The prefix "MimeType=" is 9 characters long, hence mid(9). "MimeType=a/b;c/d;" gives a/b and
    // c/d, and the empty piece after the last semicolon is skipped. Adding e/f then writes
    // "MimeType=a/b;c/d;e/f;".
    for (const QString& line : QString::fromUtf8(ReadAll(fileName)).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("MimeType=")))
            types = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!types.contains(aMimeType))
        types << aMimeType;
    // Both values go into one arg call, which substitutes in a single pass. With chained calls, a
    // program path containing "%2" would have the type list inserted into it. "%F" has no digit,
    // so arg leaves it for the desktop to replace with the opened files.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Velmor\n"
                                         "GenericName=Python IDE\n"
                                         "Comment=Edit, run and debug Python programs\n"
                                         "Exec=%1 %F\n"
                                         "Terminal=false\n"
                                         "Categories=Development;IDE;\n"
                                         "MimeType=%2;\n")
                              .arg(DesktopExecQuoted(aProgram), types.join(QLatin1Char(';')));
    WriteFileAtomically(fileName, entry.toUtf8());
}

// Expects the desktop entry to be written already, as both ways below refer to it only by its file
// name.
void MakeDefault(const QString& aMimeType)
{
    if (RunHelper(QStringLiteral("xdg-mime"),
                  {QStringLiteral("default"), DesktopEntryName, aMimeType}))
        return;
    // Without xdg-mime, the user's list of defaults is written directly, keeping the rest.
    MakeFolder(ConfigHome());
    TMemIniFile list(ConfigHome() + QStringLiteral("/mimeapps.list"));
    // The key is the MIME type, so an earlier default for this type is replaced while other types
    // keep theirs. The semicolon ends the list value.
    list.WriteString(QStringLiteral("Default Applications"), aMimeType,
                     DesktopEntryName + QLatin1Char(';'));
    list.UpdateFile();
}

} // namespace

QString VelmorDesktopEntryPath()
{
    return DataHome() + QStringLiteral("/applications/") + DesktopEntryName;
}

// Escapes in two layers whose order cannot be swapped. For /opt/a$b the loop gives /opt/a\$b and
// the doubling gives /opt/a\\$b. A backslash in the path ends up as four: the loop makes it two,
// and the doubling makes each of those two again.
QString DesktopExecQuoted(const QString& aProgram)
{
    QString quoted;
    for (const QChar c : aProgram) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The string rules come first when the value is read, so each backslash is doubled, and a
    // per cent sign would start a field code.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// An empty or blank extension is ignored without an error, so stray separators in a typed list do
// no harm. Other failures leave as exceptions, and steps already done are not undone.
void AssociateExtension(const QString& aExtension, const QString& aProgram)
{
    QString extension = aExtension.trimmed();
    if (extension.isEmpty())
        return;
    if (!extension.startsWith(QLatin1Char('.')))
        extension.prepend(QLatin1Char('.'));
    // The extension becomes part of a file name and of a glob pattern, where a slash would start a
    // new path part and a line break would split the pattern. The message quotes the text as it
    // was passed in, before trimming.
    if (extension.contains(QLatin1Char('/')) || extension.contains(QLatin1Char('\n')))
        throw Exception(QStringLiteral("\"%1\" is not an extension.").arg(aExtension));
    // Only the made-up name is matched, so no such file has to exist: "py" is looked up as "x.py".
    const QMimeType found = QMimeDatabase().mimeTypeForFile(QStringLiteral("x") + extension,
                                                            QMimeDatabase::MatchExtension);
    // The default type, application/octet-stream, means that no glob matched. Taking it as an
    // answer would make Velmor the opener of all unknown files, so it counts as nothing found.
    QString mimeType = found.isValid() && !found.isDefault() ? found.name() : QString();
    if (mimeType.isEmpty()) {
        AddVelmorGlob(extension);
        mimeType = VelmorFileType;
    }
    WriteDesktopEntry(aProgram, mimeType);
    MakeDefault(mimeType);
}

TFrameOpt_ShellIntegration::TFrameOpt_ShellIntegration(QWidget* aParent) : TOptionFrame(aParent)
{
    setObjectName(QStringLiteral("TFrameOpt_ShellIntegration"));
}

void TFrameOpt_ShellIntegration::BuildControls()
{
    const auto newAction = [this](const char* aName, const QString& aText) {
        auto* action = new QAction(aText, this);
        action->setObjectName(QLatin1String(aName));
        return action;
    };
    // The text and tooltip are copied once, when the button is made, so an action must be fully
    // set up before its button. Only the enabled state is followed later, through the changed
    // signal.
    const auto newButton = [this](const char* aName, QAction* aAction, QWidget* aParent) {
        auto* button = new QPushButton(aAction->text(), aParent);
        button->setObjectName(QLatin1String(aName));
        button->setEnabled(aAction->isEnabled());
        button->setToolTip(aAction->toolTip());
        connect(button, &QPushButton::clicked, aAction, &QAction::trigger);
        connect(aAction, &QAction::changed, button,
                [button, aAction] { button->setEnabled(aAction->isEnabled()); });
        return button;
    };
    actAssociateFiles = newAction(
        "actAssociateFiles", QStringLiteral("Associate Velmor with the file types listed above"));
    actInstallContextMenu =
        newAction("actInstallContextMenu",
                  QStringLiteral("Install 'Edit with Velmor' to shell context menus"));
    actUnInstallContextMenu =
        newAction("actUnInstallContextMenu",
                  QStringLiteral("Uninstall 'Edit with Velmor' from shell context menus"));
    actCreateShortcut =
        newAction("actCreateShortcut", QStringLiteral("Create a shortcut on desktop"));
    actLocateSettings =
        newAction("actLocateSettings", QStringLiteral("Open Velmor settings folder"));
    // Done before the buttons are created, so that they pick up the disabled state and the
    // tooltip.
    for (QAction* action : {actInstallContextMenu, actUnInstallContextMenu, actCreateShortcut}) {
        action->setEnabled(false);
        action->setToolTip(QStringLiteral("Not available"));
    }

    auto* associations = new QGroupBox(QStringLiteral("Associations"), this);
    Edit1 = new QLineEdit(associations);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // A placeholder is only a hint and is not part of text(), so pressing the button with an
    // untouched field associates nothing.
    Edit1->setPlaceholderText(QStringLiteral("py;pyw"));
    auto* extensionsLabel = new QLabel(QStringLiteral("Extensions to associate:"), associations);
    extensionsLabel->setBuddy(Edit1);
    Button1 = newButton("Button1", actAssociateFiles, associations);
    auto* associationsLayout = new QVBoxLayout(associations);
    associationsLayout->addWidget(extensionsLabel);
    associationsLayout->addWidget(Edit1);
    associationsLayout->addWidget(Button1);

    auto* menus = new QGroupBox(QStringLiteral("Context menus"), this);
    Button2 = newButton("Button2", actInstallContextMenu, menus);
    Button3 = newButton("Button3", actUnInstallContextMenu, menus);
    auto* menusLayout = new QVBoxLayout(menus);
    menusLayout->addWidget(Button2);
    menusLayout->addWidget(Button3);

    auto* misc = new QGroupBox(QStringLiteral("Misc"), this);
    Button5 = newButton("Button5", actCreateShortcut, misc);
    Button4 = newButton("Button4", actLocateSettings, misc);
    auto* miscLayout = new QVBoxLayout(misc);
    miscLayout->addWidget(Button5);
    miscLayout->addWidget(Button4);

    auto* note = new QLabel(
        QStringLiteral("* Some of the actions above will write the per-user desktop files. "),
        this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(associations);
    layout->addWidget(menus);
    layout->addWidget(misc);
    layout->addStretch();
    layout->addWidget(note);

    connect(actAssociateFiles, &QAction::triggered, this,
            GuardedSlot("associating file types", [this] { AssociateFiles(); }));
    connect(actLocateSettings, &QAction::triggered, this,
            GuardedSlot("opening the settings folder",
                        [] { LocateInExplorer(AppPaths.SettingsFolder); }));
}

// Extensions are handled in order and the first failure ends the loop. With "py;a/b;pyw", py is
// associated, a/b raises, and pyw is not tried.
void TFrameOpt_ShellIntegration::AssociateFiles()
{
    QStringList pieces;
    SplitString(Edit1->text(), QStringLiteral(";"), pieces, false);
    const QString program = QCoreApplication::applicationFilePath();
    try {
        for (const QString& piece : std::as_const(pieces))
            AssociateExtension(piece, program);
    } catch (const Exception& e) {
        // Logged before the dialog, so the exact reason is kept even when there is no GUI service
        // to show the general message.
        WriteInternal(QStringLiteral("Associating file types: ") + e.Message());
        if (GUIService)
            GUIService->ExecuteErrorDialog(
                QStringLiteral("Error updating the per-user desktop files. Make sure you have "
                               "write access to them and try again!"));
    }
}
