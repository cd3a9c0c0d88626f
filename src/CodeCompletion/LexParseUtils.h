#pragma once
// Finds the file or package folder an interpreter would load for a dotted module name.
#include <QObject>
#include <QString>
#include <QStringList>

struct TResolveResult
{
    Q_GADGET
    Q_PROPERTY(bool Failed MEMBER Failed)
    Q_PROPERTY(bool IsModule MEMBER IsModule)
    Q_PROPERTY(QString FoundFile MEMBER FoundFile)
    Q_PROPERTY(QString Remaining MEMBER Remaining)

public:
    bool Failed = false;
    // A ".py" or ".pyw" file; false for a package folder.
    bool IsModule = false;
    // The file, or the package folder with a trailing "/"; empty on failure.
    QString FoundFile;
    // The dotted tail that is not part of what was found.
    QString Remaining;
};

class TModuleNameResolver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList SearchPaths READ SearchPaths WRITE SetSearchPaths)
    Q_PROPERTY(TResolveResult Result READ Result)

public:
    TModuleNameResolver() = default;

    // Looks in aCurDir first (skipped when empty), then along SearchPaths; the longest prefix
    // of the name wins within a folder, a package before a module, ".py" before ".pyw".
    Q_INVOKABLE void ResolveFileName(const QString& module, const QString& aCurDir);

    const QStringList& SearchPaths() const { return fSearchPaths; }
    void SetSearchPaths(const QStringList& Value) { fSearchPaths = Value; }
    const TResolveResult& Result() const { return fResult; }

private:
    QStringList fSearchPaths;
    TResolveResult fResult;
};
