#pragma once

#include <QString>

#include <exception>

// The base of every exception the program raises. Each unit derives its own small hierarchy.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString& Message() const { return fMessage; }
    const char* what() const noexcept override;

private:
    QString fMessage;
    QByteArray fUtf8;
};

// Raised by the always-on assertion; the text names the source file and line.
class EAssertionFailed : public Exception
{
public:
    using Exception::Exception;
};

// The runtime's fixed conversion, list-index and cast errors.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

class EListError : public Exception
{
public:
    using Exception::Exception;
};

class EInvalidCast : public Exception
{
public:
    using Exception::Exception;
};

// An index outside the range a list accepts, where the list names the error itself.
class ERangeError : public Exception
{
public:
    using Exception::Exception;
};

// A file that cannot be opened as a stream: missing, unreadable, or not a regular file.
class EFileStreamError : public Exception
{
public:
    using Exception::Exception;
};

class EFOpenError : public EFileStreamError
{
public:
    using EFileStreamError::EFileStreamError;
};

// A silent abort: callers catch it and carry on without telling the user.
class EAbort : public Exception
{
public:
    using Exception::Exception;
};

[[noreturn]] void RaiseAssertion(const char* condition, const char* file, int line);
[[noreturn]] void RaiseConvertError(const QString& text);
[[noreturn]] void RaiseListIndexError(qsizetype index);
[[noreturn]] void RaiseInvalidCast();
// "Cannot assign a <source class> to a <target class>" ("nil" for no source).
[[noreturn]] void RaiseAssignError(const char* sourceClass, const char* targetClass);

// Converts text to an integer the way the program's settings and protocols expect: optional
// blanks around, an optional sign, decimal digits; anything else raises
// "'<text>' is not a valid integer value".
int StrToInt(const QString& text);
// The same without raising: answers def when the text does not convert.
int StrToIntDef(const QString& text, int def);

// Always on: a broken internal assumption raises EAssertionFailed naming the file and line.
#define VELMOR_ASSERT(cond)                                                                        \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::RaiseAssertion(#cond, __FILE__, __LINE__);                                           \
    } while (false)
