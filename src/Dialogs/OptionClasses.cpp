/*
 * Implements the integer edit, whose Up, Down and wheel steps all go through Step, and the
 * functions that turn a field's text into a number for a page's checks. Typed text is left alone
 * until a step rewrites it, so out-of-range or non-numeric text stays there for CheckIntField to
 * refuse.
 */
#include "Dialogs/OptionClasses.h"

#include <QKeyEvent>
#include <QWheelEvent>

TIntEdit::TIntEdit(int aMinimum, int aMaximum, QWidget* aParent)
    : QLineEdit(aParent), fMinimum(aMinimum), fMaximum(aMaximum)
{
    setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 16);
}

void TIntEdit::Step(int aDelta)
{
    bool ok = false;
    const int value = text().trimmed().toInt(&ok);
    // With a range of 1 to 10, a step up from 10 stays at 10, one from 50 gives 10, and blank or
    // non-numeric text becomes 1.
    SetValue(ok ? qBound(fMinimum, value + aDelta, fMaximum) : fMinimum);
}

void TIntEdit::keyPressEvent(QKeyEvent* aEvent)
{
    if (aEvent->modifiers() == Qt::NoModifier &&
        (aEvent->key() == Qt::Key_Up || aEvent->key() == Qt::Key_Down)) {
        Step(aEvent->key() == Qt::Key_Up ? 1 : -1);
        aEvent->accept();
        return;
    }
    QLineEdit::keyPressEvent(aEvent);
}

void TIntEdit::wheelEvent(QWheelEvent* aEvent)
{
    // Without focus the wheel goes to the base class, so scrolling over the field leaves its value
    // alone.
    if (hasFocus() && aEvent->angleDelta().y() != 0) {
        Step(aEvent->angleDelta().y() > 0 ? 1 : -1);
        aEvent->accept();
        return;
    }
    QLineEdit::wheelEvent(aEvent);
}

int IntFieldValue(const QString& aText)
{
    bool ok = false;
    const int value = aText.trimmed().toInt(&ok);
    return ok ? value : -1;
}

int CheckIntField(const QString& aText, const QString& aFieldName, int aMinimum, int aMaximum)
{
    const int value = IntFieldValue(aText);
    if (value == -1)
        throw EOptionPageError(QStringLiteral("%1 must be an integer!").arg(aFieldName));
    if (value < aMinimum || value > aMaximum)
        throw EOptionPageError(QStringLiteral("%1 must be in range %2 - %3")
                                   .arg(aFieldName)
                                   .arg(aMinimum)
                                   .arg(aMaximum));
    return value;
}
