/*
 * Builds a tool window in its constructor: two editors stacked in a vertical splitter, centred on
 * the primary screen if there is one.
 */
#include "Editor/ShellForm.h"

#include "Editor/CoreEditorAdapter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

TShellForm::TShellForm(QWidget* Owner)
    : QWidget(Owner, Qt::Tool), InputMemo(new TCoreEditorControl),
      OutputMemo(new TCoreEditorControl), fSplitter(new QSplitter(Qt::Vertical, this))
{
    setObjectName(QStringLiteral("ShellForm"));
    InputMemo->setObjectName(QStringLiteral("InputMemo"));
    OutputMemo->setObjectName(QStringLiteral("OutputMemo"));
    fSplitter->setObjectName(QStringLiteral("fSplitter"));
    // The output takes what the 70 pixels of input leave.
    fSplitter->addWidget(OutputMemo);
    // Adding reparents each editor to the splitter, which then deletes it; this order makes the
    // input index 1.
    fSplitter->addWidget(InputMemo);
    fSplitter->setStretchFactor(0, 1);
    fSplitter->setStretchFactor(1, 0);
    resize(500, 400);
    // Needs the resize above: height() is then 400, so a 5-pixel handle would leave the output
    // 325.
    fSplitter->setSizes({height() - 70 - fSplitter->handleWidth(), 70});
    setWindowOpacity(240 / 255.0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fSplitter);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
