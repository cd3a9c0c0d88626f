#pragma once

// Pieces shared by the page model and tab adaptor tests: a page that records when it is filled,
// a host that records its PageChanged hook, and a handler that records every notification, all
// into one log so that tests can check the order of everything.

#include "Editor/PageMasterModel.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

inline const char* DocumentEventName(TDocumentEvent aEvent)
{
    static const char* const names[] = {
        "dePageModified",       "dePageOpened",       "dePageChanged",
        "dePageSaved",          "dePageRequestClose", "dePageClosing",
        "deAllPagesClosed",     "deIdleAfterModify",  "deIdleAfterCaretPosChanged",
        "dePageFileNameChanged"};
    return names[aEvent];
}

class TTestPage : public TBasePageModel
{
public:
    TTestPage(TPageMasterModel* aMaster, QStringList& aLog, const QString& aName)
        : TBasePageModel(aMaster), fLog(aLog), fName(aName)
    {
        SetCaption(aName);
    }

    void DoUnderlyingControlReady() override
    {
        fLog << "fill " + fName;
        if (FailToFill)
            throw Exception("cannot fill");
    }

    const QString& Name() const { return fName; }
    bool FailToFill = false;

private:
    QStringList& fLog;
    QString fName;
};

class TRecordingMaster : public TPageMasterModel
{
public:
    TRecordingMaster(IPageMasterView* aView, QStringList& aLog)
        : TPageMasterModel(aView), fLog(aLog)
    {
        SetOnDocumentEvent([this](TDocumentEvent aEvent, TBasePageModel* ThePage,
                                  const QString& Data1, void* Data2, intptr_t& Data3) {
            QString line = DocumentEventName(aEvent);
            if (ThePage != nullptr)
                line += " " + NameOf(ThePage);
            if (!Data1.isEmpty())
                line += " [" + Data1 + "]";
            if (Data2 != nullptr)
                line += Data2 == static_cast<TPageMasterModel*>(this) ? " host" : " data2";
            if (Data3 != 0)
                line += " data3";
            fLog << line;
            if (Answer)
                Answer(aEvent, ThePage, Data3);
        });
    }

    void PageChanged(TBasePageModel* aPage) override { fLog << "PageChanged " + NameOf(aPage); }

    static QString NameOf(TBasePageModel* aPage)
    {
        auto* page = dynamic_cast<TTestPage*>(aPage);
        return page ? page->Name() : QStringLiteral("?");
    }

    // Lets a test answer a notification, or throw from it.
    std::function<void(TDocumentEvent, TBasePageModel*, intptr_t&)> Answer;

private:
    QStringList& fLog;
};

// A page class whose pages take the next name a test hands out.
inline TBasePageModelClass TestPageClass(QStringList& aLog, QString& aNextName)
{
    return {QStringLiteral("TTestPage"), [&aLog, &aNextName](TPageMasterModel* aMaster) {
                return new TTestPage(aMaster, aLog, aNextName);
            }};
}
