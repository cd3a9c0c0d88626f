#pragma once
// The line-end, byte-order-mark, encoding and reload-as actions. One set serves every editor
// window's format menu and the main window's buttons: each acts on the active buffer, so none
// of them depends on the window that was made last, and none goes when a window goes.
#include <QObject>

#include <array>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

class TFileFormattingActions : public QObject
{
    Q_OBJECT

public:
    explicit TFileFormattingActions(QObject* parent = nullptr);

    // Enabled and checked from the active buffer; cheap enough for every menu and event.
    void Update();

    // A format menu ("popFileFormating") over these actions: the line ends, the encodings, the
    // byte order mark, and the reload-as submenu ("popReloadAs"). Owned by aParent.
    QMenu* CreateFormatMenu(QWidget* aParent);
    // The reload-as actions in a menu of their own, for the main window's reload-as item.
    QMenu* CreateReloadAsMenu(QWidget* aParent);

    QAction* actFileLineEndDOS;
    QAction* actFileLineEndUNIX;
    QAction* actFileLineEndMAC;
    QAction* actFileEncodingBOM;
    // By encoding ordinal: set the active buffer's encoding, checked for its encoding.
    std::array<QAction*, 4> EncodingActions{};
    // By encoding ordinal: read the active buffer's file again in that encoding.
    std::array<QAction*, 4> ReloadAsActions{};

private:
    QActionGroup* fLineEnds;
};
