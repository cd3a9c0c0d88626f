/*
 * Maps a dotted name to a file or package by testing paths on disk, folder by folder, and stops at
 * the first hit. A short match in an early folder therefore beats a longer one in a later folder.
 */
#include "CodeCompletion/LexParseUtils.h"

#include "Utils/uCommonFunctions.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// A part that holds a path separator or NUL could walk out of the folder being searched.
bool IsSafePart(const QString& part)
{
    return !part.contains(QLatin1Char('/')) && !part.contains(QChar(0));
}

} // namespace

void TModuleNameResolver::ResolveFileName(const QString& module, const QString& aCurDir)
{
    // Drops the previous answer, so a failed search leaves no old FoundFile behind.
    fResult = TResolveResult();
    QStringList parts;
    SplitString(module, QStringLiteral("."), parts, false);

    QStringList folders;
    // An empty current folder would otherwise mean the root folder.
    if (!aCurDir.isEmpty())
        folders << aCurDir;
    folders << fSearchPaths;

    // With no folders left, the loop is skipped and the name ends as Failed.
    if (!std::all_of(parts.cbegin(), parts.cend(), IsSafePart))
        folders.clear();
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        // For "a.b.c" this tries a/b/c, a/b, then a; a hit on a/b.py leaves "c" as Remaining.
        for (qsizetype n = parts.size(); n >= 1; --n) {
            const QString candidate = PathJoin(folder, parts.mid(0, n).join(QLatin1Char('/')));
            const QString remaining = parts.mid(n).join(QLatin1Char('.'));
            if (QFileInfo(candidate).isDir() &&
                QFileInfo(candidate + QStringLiteral("/__init__.py")).isFile()) {
                fResult.FoundFile = candidate + QLatin1Char('/');
                fResult.Remaining = remaining;
                return;
            }
            for (const char* ext : {".py", ".pyw"}) {
                if (QFileInfo(candidate + QLatin1String(ext)).isFile()) {
                    fResult.FoundFile = candidate + QLatin1String(ext);
                    fResult.IsModule = true;
                    fResult.Remaining = remaining;
                    return;
                }
            }
        }
    }
    fResult.Failed = true;
    // On failure only the first part is dropped: "a.b.c" gives "b.c", a single name gives an empty
    // string.
    fResult.Remaining = parts.mid(1).join(QLatin1Char('.'));
}
