/*
 * Wraps the editor's key table with defaults, file loading and saving, and a printable listing.
 * Loading lays a file's bytes over a fresh default table, and a missing file is written from those
 * defaults.
 */
#include "Editor/KeyMapping.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileRead.h"

TceKeyMapping::TceKeyMapping() : fKeyMapping(TSyntKeyMapping::Default()) {}

void TceKeyMapping::Assign(const TceKeyMapping& Source)
{
    fKeyMapping = Source.fKeyMapping;
}

void TceKeyMapping::ResetDefaults()
{
    fKeyMapping.Clear();
    fKeyMapping = TSyntKeyMapping::Default();
}

void TceKeyMapping::LoadFromFile(const QString& aFileName)
{
    // Must come before reading: keys from an earlier load are gone, and a read error leaves the
    // defaults in place.
    ResetDefaults();
    std::optional<QByteArray> bytes;
    try {
        bytes = ReadFileIfExists(aFileName, MaxKeyMappingFileSize);
    } catch (const EFileReadError& e) {
        // Converted so that callers catch one exception type for unreadable and malformed files.
        throw ESyntKeyMappingError(e.Message());
    }
    if (!bytes) {
        SaveToFile(aFileName);
        return;
    }
    try {
        fKeyMapping.LoadFromBytes(*bytes);
    } catch (const ESyntKeyMappingError& e) {
        throw ESyntKeyMappingError(QStringLiteral("%1 (keymap file \"%2\"; the default editor keys "
                                                  "are used and the file is left as it is)")
                                       .arg(e.Message(), aFileName));
    }
}

void TceKeyMapping::SaveToFile(const QString& aFileName) const
{
    WriteSettingsFile(aFileName, fKeyMapping.SaveToBytes());
}

QString TceKeyMapping::AsString() const
{
    QString result;
    for (int i = 0; i < fKeyMapping.Count(); ++i) {
        const TSyntKeyCommand& item = fKeyMapping.Items(i);
        const QString keys =
            item.KeyStrokes.isEmpty() ? QString() : KeyStrokeToText(item.KeyStrokes.first());
        // The negative width pads on the right: a 10-character name gets 30 spaces, while one over
        // 40 is not cut.
        result += QStringLiteral("%1: %2\r\n").arg(item.DisplayName(), -40).arg(keys);
    }
    return result;
}
