#pragma once
// The start page's tip of the day, one tip at a time from "tips.txt" beside the program.
#include <QStringList>
#include <QWidget>

class QTextBrowser;
class QToolButton;

class TfrmTipOfTheDay : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmTipOfTheDay(QWidget* parent = nullptr);

    // "tips.txt" beside the helper scripts (AppPaths.HelperFolder).
    static QString TipsFileName();
    // Loads the tips, one per line, and shows a random one that is not the last; a file that
    // cannot be read shows "Can not load tips.txt!".
    void LoadTips();
    void LoadTips(const QString& aFileName);
    // Shows the next tip, after the last the first again.
    void NextTip();

    const QStringList& Tips() const { return fTips; }
    // The index of the tip shown next.
    int TipIndex() const { return fTipIndex; }

    QToolButton* SpeedButton1;
    QTextBrowser* HTMLViewer1;

private:
    void ShowTip(int aIndex);

    QStringList fTips;
    int fTipIndex = 0;
};
