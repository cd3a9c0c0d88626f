/*
 * Offers one shared set of actions that change the line ends, byte order mark or encoding of the
 * active editor buffer, or reload its file in another encoding. A triggered handler looks up the
 * active buffer afresh, applies the change if there is one and then calls Update, which copies the
 * buffer's real state back into the check marks. The menus built here keep no state: they list the
 * shared actions and run Update just before they show. Both action arrays must be filled before
 * the first Update, which dereferences their entries.
 */
#include "Services/FileFormattingActions.h"

#include "Editor/BufferPage.h"
#include "Editor/FileEncodings.h"
#include "Platform/uGuardedSlot.h"
#include "Services/uSvcEditor.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace {

// Indexed by encoding ordinal in both constructor loops, so the order must follow the enum. An
// entry becomes the tail of an object name: "UTF8" gives "actEncodingUTF8" and "actReloadAsUTF8".
const char* const EncodingNames[] = {"ANSI", "UTF8", "UTF16LE", "UTF16BE"};

// Looked up at each use and not kept, because the active buffer can change between two triggers.
// Null stands for both a missing service and no active buffer, so callers test one pointer.
TCoreEditorControl* ActiveMemo()
{
    if (EditorService == nullptr || !EditorService->HasActiveBuffer())
        return nullptr;
    return EditorService->ActiveBuffer()->Memo();
}

} // namespace

TFileFormattingActions::TFileFormattingActions(QObject* parent)
    : QObject(parent), actFileLineEndDOS(new QAction(QStringLiteral("DOS (\\r\\n)"), this)),
      actFileLineEndUNIX(new QAction(QStringLiteral("UNIX (\\n)"), this)),
      actFileLineEndMAC(new QAction(QStringLiteral("MACINTOSH (\\r)"), this)),
      actFileEncodingBOM(new QAction(QStringLiteral("Byte Order Mark (BOM)"), this)),
      fLineEnds(new QActionGroup(this))
{
    setObjectName(QStringLiteral("FileFormattingActions"));
    const struct
    {
        QAction* Action;
        const char* Name;
        TceFileFormat Format;
    } lineEnds[] = {{actFileLineEndDOS, "actFileLineEndDOS", ceffDos},
                    {actFileLineEndUNIX, "actFileLineEndUNIX", ceffUnix},
                    {actFileLineEndMAC, "actFileLineEndMAC", ceffMac}};
    for (const auto& l : lineEnds) {
        l.Action->setObjectName(QString::fromLatin1(l.Name));
        l.Action->setCheckable(true);
        // An action group is exclusive by default, so checking one line end unchecks the one
        // checked before.
        fLineEnds->addAction(l.Action);
        // A copy for the lambda, which outlives both the loop variable and the local table.
        const TceFileFormat format = l.Format;
        connect(l.Action, &QAction::triggered, this,
                GuardedSlot("changing the line ends", [this, format] {
                    if (TCoreEditorControl* memo = ActiveMemo())
                        memo->SetFileFormat(format);
                    // Runs even without a buffer: the click has already toggled the check mark,
                    // and this puts the true state back.
                    Update();
                }));
    }

    actFileEncodingBOM->setObjectName(QStringLiteral("actFileEncodingBOM"));
    actFileEncodingBOM->setCheckable(true);
    connect(actFileEncodingBOM, &QAction::triggered, this,
            GuardedSlot("changing the byte order mark", [this](bool checked) {
                if (TCoreEditorControl* memo = ActiveMemo())
                    memo->SetFileHasBOM(checked);
                Update();
            }));

    for (int i = cefeANSI; i <= cefeUTF16BE; ++i) {
        const auto encoding = static_cast<TceFileEncoding>(i);
        QAction* action = TceHelpers::CreateActionForEncoding(encoding, this, [this](QAction* a) {
            if (TCoreEditorControl* memo = ActiveMemo())
                memo->SetFileEncoding(static_cast<TceFileEncoding>(a->data().toInt()));
            Update();
        });
        action->setObjectName(QStringLiteral("actEncoding") + QLatin1String(EncodingNames[i]));
        action->setCheckable(true);
        EncodingActions[i] = action;
    }
    // These stay uncheckable: reloading is a command and not a state, so Update only enables or
    // disables them.
    for (int i = cefeANSI; i <= cefeUTF16BE; ++i) {
        const auto encoding = static_cast<TceFileEncoding>(i);
        QAction* action = TceHelpers::CreateActionForEncoding(encoding, this, [this](QAction* a) {
            if (EditorService)
                EditorService->ReloadActiveBufferAs(
                    static_cast<TceFileEncoding>(a->data().toInt()));
            Update();
        });
        action->setObjectName(QStringLiteral("actReloadAs") + QLatin1String(EncodingNames[i]));
        ReloadAsActions[i] = action;
    }
    Update();
}

void TFileFormattingActions::Update()
{
    TCoreEditorControl* memo = ActiveMemo();
    const bool hasBuffer = memo != nullptr;
    // The fallback values are never shown, since each check below is joined with hasBuffer.
    const TceFileFormat format = hasBuffer ? memo->FileFormat() : ceffDos;
    const TceFileEncoding encoding = hasBuffer ? memo->FileEncoding() : cefeANSI;

    const std::pair<QAction*, TceFileFormat> lineEnds[] = {
        {actFileLineEndDOS, ceffDos}, {actFileLineEndUNIX, ceffUnix}, {actFileLineEndMAC, ceffMac}};
    for (const auto& [action, actionFormat] : lineEnds) {
        action->setEnabled(hasBuffer);
        // setChecked emits toggled but not triggered, so refreshing the marks does not call the
        // handlers and write to the buffer.
        action->setChecked(hasBuffer && format == actionFormat);
    }
    actFileEncodingBOM->setEnabled(hasBuffer && encoding != cefeANSI);
    actFileEncodingBOM->setChecked(hasBuffer && memo->FileHasBOM());
    for (int i = cefeANSI; i <= cefeUTF16BE; ++i) {
        EncodingActions[i]->setEnabled(hasBuffer);
        EncodingActions[i]->setChecked(hasBuffer && encoding == i);
        ReloadAsActions[i]->setEnabled(hasBuffer);
    }
}

QMenu* TFileFormattingActions::CreateReloadAsMenu(QWidget* aParent)
{
    auto* menu = new QMenu(QStringLiteral("Reload As"), aParent);
    menu->setObjectName(QStringLiteral("popReloadAs"));
    for (QAction* action : ReloadAsActions)
        menu->addAction(action);
    connect(menu, &QMenu::aboutToShow, this, &TFileFormattingActions::Update);
    return menu;
}

QMenu* TFileFormattingActions::CreateFormatMenu(QWidget* aParent)
{
    auto* menu = new QMenu(aParent);
    menu->setObjectName(QStringLiteral("popFileFormating"));
    // This separator is position 0; the line ends take 1 to 3 and the next separator 4, which puts
    // the first encoding at 5.
    menu->addSeparator();
    // addAction does not pass ownership: the actions stay children of this object and outlive the
    // menu.
    menu->addAction(actFileLineEndDOS);
    menu->addAction(actFileLineEndUNIX);
    menu->addAction(actFileLineEndMAC);
    menu->addSeparator();
    // The encodings go in from position 5 on, before the byte order mark.
    for (QAction* action : EncodingActions)
        menu->addAction(action);
    menu->addAction(actFileEncodingBOM);
    menu->addSeparator();
    menu->addMenu(CreateReloadAsMenu(menu));
    connect(menu, &QMenu::aboutToShow, this, &TFileFormattingActions::Update);
    return menu;
}
