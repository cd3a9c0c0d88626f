/*
 * Turns file encodings into display names and into menu actions that carry the encoding as their
 * data.
 */
#include "Editor/FileEncodings.h"

#include "Platform/uGuardedSlot.h"

#include <QAction>

QString TceHelpers::EncodingDisplayName(TceFileEncoding Encoding, bool HasBOM)
{
    QString name;
    switch (Encoding) {
    case cefeANSI:
        // Returns early so that the note about a missing byte order mark is not added to ANSI.
        return QStringLiteral("ANSI");
    case cefeUTF8:
        name = QStringLiteral("UTF-8");
        break;
    case cefeUTF16LE:
        name = QStringLiteral("UTF-16");
        break;
    case cefeUTF16BE:
        name = QStringLiteral("UTF-16 BE");
        break;
    }
    if (!HasBOM)
        name += QStringLiteral(" (no BOM!)");
    return name;
}

QAction* TceHelpers::CreateActionForEncoding(TceFileEncoding Encoding, QObject* ActionList,
                                             const std::function<void(QAction*)>& OnExecute)
{
    auto* action = new QAction(EncodingDisplayName(Encoding, true), ActionList);
    action->setData(static_cast<int>(Encoding));
    // With an empty callback the action is left unconnected. The action is also the connection's
    // context, so the captured pointer is not used after the action is gone.
    if (OnExecute)
        QObject::connect(
            action, &QAction::triggered, action,
            GuardedSlot("changing the file encoding", [action, OnExecute] { OnExecute(action); }));
    return action;
}
