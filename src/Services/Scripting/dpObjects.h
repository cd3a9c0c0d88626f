#pragma once
// Native views of Python objects: typed access to an object's attributes (TdpObject), a
// dictionary's items (TdpDict) or a list's items (TdpList), its truth, its text and a call.
// A view holds its own reference to the object and releases it when it goes; views answered
// by the getters belong to the caller. Every operation takes the GIL itself.
#include "Services/Scripting/delPython.h"

#include <QString>
#include <QVariantList>

#include <memory>

class TdpList;

class TdpObject
{
public:
    // Adds a reference of its own to the object.
    explicit TdpObject(PPyObject aPythonObj);
    virtual ~TdpObject();
    TdpObject(const TdpObject&) = delete;
    TdpObject& operator=(const TdpObject&) = delete;

    // The attribute N (a TdpDict: the item N). GetInteger raises EPythonError "xxx missing
    // attribute N" when there is none and the invalid-cast error for a value that is no int.
    virtual int GetInteger(const QString& N);
    // nullptr when there is none.
    virtual std::unique_ptr<TdpObject> GetObject(const QString& N);
    // "" when there is none.
    virtual QString GetString(const QString& N);
    virtual void SetInteger(const QString& N, int Value);
    virtual void SetObject(const QString& N, const TdpObject* Value);
    virtual void SetString(const QString& N, const QString& Value);
    // nullptr when there is none; the invalid-cast error for a value that is no list.
    virtual std::unique_ptr<TdpList> GetList(const QString& N);

    // The object as text: an int's digits, a str itself; other kinds raise.
    QString AsString() const;
    // True exactly when Python's truth test answers true (an error counts as false).
    bool IsTrue() const;
    // Calls the object with int and QString arguments; a view of the result, or nullptr when
    // the object is not callable or the call raised (the error is printed through the output).
    std::unique_ptr<TdpObject> Call(const QVariantList& aArgs = {});

    PPyObject PyObj() const { return fPyObj; }

protected:
    PPyObject fPyObj;
};

class TdpDict : public TdpObject
{
public:
    using TdpObject::TdpObject;

    int GetInteger(const QString& N) override;
    std::unique_ptr<TdpObject> GetObject(const QString& N) override;
    // A str item as it is; an item of any other kind, or none, gives "".
    QString GetString(const QString& N) override;
    void SetInteger(const QString& N, int Value) override;
    void SetObject(const QString& N, const TdpObject* Value) override;
    void SetString(const QString& N, const QString& Value) override;
    std::unique_ptr<TdpList> GetList(const QString& N) override;
};

class TdpList : public TdpObject
{
public:
    using TdpObject::TdpObject;

    int Count() const;
    // EPythonError for an index out of range.
    int GetAsInteger(int Index);
    // nullptr for an index out of range; the invalid-cast error for an item that is no list.
    std::unique_ptr<TdpList> GetList(int Index);
    using TdpObject::GetList;
};
