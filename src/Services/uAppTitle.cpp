/*
 * Starts the shared title as the bare name and extends it in place.
 */
#include "Services/uAppTitle.h"

const char* const AppName = "Velmor";
const char* const VersionLabel = "v1.0 ALPHA Milestone 2";
const char* const BuildId = "100228";

QString ApplicationTitle = QLatin1String(AppName);

void AppendVersionToAppTitle()
{
    // Nothing guards against repetition: a second call adds the label again.
    ApplicationTitle += QLatin1Char(' ') + QLatin1String(VersionLabel);
}
