/*
 * Shows a snapshot of the allocator's figures as aligned text and offers a button that asks the
 * code service to clean up. HeapStatusText reads and derives the numbers, FormatHeapLine lays out
 * each row, and showEvent puts the result in the memo each time the form is shown.
 */
#include "Dialogs/uDlgTopSecretDebugForm.h"

#include "Platform/uGuardedSlot.h"
#include "Services/uSvcCodeService.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <malloc.h>

#include <algorithm>

// "Unused" with 1234567 becomes the name, 14 dots, ":   " and "1,234,567" in an English locale. A
// name longer than 20 characters is kept whole and pushes its value to the right.
QString FormatHeapLine(const QString& aName, qlonglong aValue)
{
    return aName.leftJustified(20, QLatin1Char('.')) + QStringLiteral(":   ") +
           QLocale().toString(aValue);
}

QString HeapStatusText()
{
    // glibc's figures under the names the form has always shown; it has no uncommitted address
    // space and no heap error code.
    const struct mallinfo2 info = mallinfo2();
    // The figures are unsigned; converting them before subtracting lets a difference go below zero
    // instead of wrapping to a huge number.
    const auto n = [](size_t aValue) { return qlonglong(aValue); };
    // Heap space plus separately mapped blocks. With arena 1000, hblkhd 500, uordblks 700 and
    // fordblks 250, the space is 1500, allocated 1200, free 250 and overhead 50, so the last three
    // add up to the space. Overhead is held at 0 or more.
    const qlonglong space = n(info.arena) + n(info.hblkhd);
    const qlonglong overhead =
        std::max<qlonglong>(0, n(info.arena) - n(info.uordblks) - n(info.fordblks));
    const struct
    {
        const char* Name;
        qlonglong Value;
    } rows[] = {
        {"TotalAddrSpace", space},
        {"TotalUncommitted", 0},
        {"TotalCommitted", space},
        {"TotalAllocated", n(info.uordblks) + n(info.hblkhd)},
        {"TotalFree", n(info.fordblks)},
        {"FreeSmall", n(info.fsmblks)},
        {"FreeBig", n(info.fordblks) - n(info.fsmblks)},
        {"Unused", n(info.keepcost)},
        {"Overhead", overhead},
        {"HeapErrorCode", 0},
    };
    QStringList lines;
    for (const auto& row : rows)
        lines << FormatHeapLine(QLatin1String(row.Name), row.Value);
    return lines.join(QLatin1Char('\n'));
}

TdlgTopSecretDebugForm::TdlgTopSecretDebugForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgTopSecretDebugForm"));
    setWindowTitle(QStringLiteral("Top Secret Debug Form"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Button1 = new QPushButton(QStringLiteral("Cleanup CodeService mem."), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Keeps Enter on the closing button: an auto-default button would take over as default while
    // it has the focus.
    Button1->setAutoDefault(false);
    Button2 = new QPushButton(QStringLiteral("I won't tell anyone"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    // The service is looked up at each click, so the form also works without one. The figures in
    // the memo stay as they are until the next show.
    connect(Button1, &QPushButton::clicked, this, GuardedSlot("cleaning up the code service", [] {
                if (CodeService)
                    CodeService->TryCleanupNamespaces();
            }));
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);
    resize(460, 300);
    Button2->setFocus();
}

// Reading the heap here and not in the constructor gives fresh figures when the same form is shown
// again. The focus is set again because the last use may have left it on another control.
void TdlgTopSecretDebugForm::showEvent(QShowEvent* event)
{
    Memo1->setPlainText(HeapStatusText());
    QDialog::showEvent(event);
    Button2->setFocus();
}
