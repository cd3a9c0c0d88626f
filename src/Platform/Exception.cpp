/*
 * Composes the texts of the program's errors and turns text into integers. The Raise functions
 * throw and never return, so StrToInt reaches its own return only after a conversion that worked.
 */
#include "Platform/Exception.h"

// fUtf8 is made from fMessage, not from the parameter, which is moved from by then; this needs
// fMessage declared before fUtf8.
Exception::Exception(QString message) : fMessage(std::move(message)), fUtf8(fMessage.toUtf8()) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    // The pointer goes into fUtf8 and is valid only as long as the exception object lives.
    return fUtf8.constData();
}

void RaiseAssertion(const char* condition, const char* file, int line)
{
    throw EAssertionFailed(QStringLiteral("Assertion failure (%1) in %2, line %3")
                               .arg(QString::fromUtf8(condition), QString::fromUtf8(file))
                               .arg(line));
}

void RaiseConvertError(const QString& text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

void RaiseListIndexError(qsizetype index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

void RaiseAssignError(const char* sourceClass, const char* targetClass)
{
    throw EConvertError(
        QStringLiteral("Cannot assign a %1 to a %2")
            .arg(QLatin1String(sourceClass ? sourceClass : "nil"), QLatin1String(targetClass)));
}

void RaiseInvalidCast()
{
    throw EInvalidCast(QStringLiteral("Invalid class typecast"));
}

int StrToInt(const QString& text)
{
    bool ok = false;
    // Base 10 is fixed: "010" gives 10, while "0x10" or a number beyond the int range fails.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        RaiseConvertError(text);
    return value;
}

int StrToIntDef(const QString& text, int def)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : def;
}
