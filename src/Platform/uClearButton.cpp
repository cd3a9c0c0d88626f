/*
 * Adds a trailing action to a line edit; one lambda decides whether it shows, run once at set-up
 * and again after each text change.
 */
#include "uClearButton.h"

#include "uThemeIcons.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QStyle>

void AddClearButton(QLineEdit* aEdit)
{
    auto* clear = new QAction(
        LazyIcon([] { return QApplication::style()->standardIcon(QStyle::SP_LineEditClearButton); }),
        QLineEdit::tr("Clear text"), aEdit);
    clear->setObjectName(QStringLiteral("ClearButton"));
    const auto show = [aEdit, clear] {
        clear->setVisible(!aEdit->text().isEmpty() && !aEdit->isReadOnly());
    };
    aEdit->addAction(clear, QLineEdit::TrailingPosition);
    // After adding: the edit makes the button shown whatever the action said before.
    clear->setVisible(true);
    show();
    QObject::connect(aEdit, &QLineEdit::textChanged, clear, show);
    QObject::connect(clear, &QAction::triggered, aEdit, [aEdit] {
        // With nothing to clear, no edit is reported.
        if (aEdit->text().isEmpty())
            return;
        aEdit->clear();
        // QLineEdit::clear() emits textChanged but not textEdited, so code that listens for user
        // edits would miss the click without this.
        emit aEdit->textEdited(QString());
    });
}
