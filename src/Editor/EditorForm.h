#pragma once
// One editor window: the tabs with their page host and a status bar for the active buffer.
#include "Editor/BufferPage.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class QMenu;
class QStatusBar;
class TPageMasterView;

class TEditorForm : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(TBuilderPageMaster* PageMaster READ PageMaster)

public:
    // Sends the page host's notifications to the editor service.
    explicit TEditorForm(QWidget* parent = nullptr);
    ~TEditorForm() override;

    TBuilderPageMaster* PageMaster() const { return fPageMaster.get(); }
    TPageMasterView* PageMasterControl() const { return fPageMasterControl; }
    QStatusBar* StatusBar() const { return fStatusBar; }
    // Panels 0 to 4; panel 4 shows its text in EncodingPanel.
    QString PanelText(int aIndex) const;
    void SetPanelText(int aIndex, const QString& aText);
    QLabel* EncodingPanel() const { return fEncodingPanel; }
    QMenu* popBuffers() const { return fPopBuffers; }
    QMenu* popTabs() const { return fPopTabs; }

    // The editor service learns which window the focused control lies in.
    static void InstallActiveControlTracker();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* fPnlEditor;
    TPageMasterView* fPageMasterControl;
    QStatusBar* fStatusBar;
    std::array<QLabel*, 4> fPanels{};
    QLabel* fEncodingPanel;
    QMenu* fPopBuffers;
    QMenu* fPopTabs;
    std::unique_ptr<TBuilderPageMaster> fPageMaster;
};

// The page host's view of an editor window's status bar.
class TStatusBarStub : public IStatusBar
{
public:
    explicit TStatusBarStub(TEditorForm* aStatusBar) : fStatusBar(aStatusBar) {}

    QString GetPanelText(int aIndex) override;
    void SetPanelText(int aIndex, const QString& aText) override;

private:
    QPointer<TEditorForm> fStatusBar;
};
