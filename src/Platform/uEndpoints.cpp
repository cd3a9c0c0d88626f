/*
 * Works out the base address anew on each call, so a changed environment variable counts from the
 * next one.
 */
#include "Platform/uEndpoints.h"

#ifndef VELMOR_ENDPOINT_BASE_DEFAULT
#define VELMOR_ENDPOINT_BASE_DEFAULT "https://velmor.invalid"
#endif

QString EndpointBase()
{
    const QString base = qEnvironmentVariable("VELMOR_ENDPOINT_BASE");
    return base.isEmpty() ? QStringLiteral(VELMOR_ENDPOINT_BASE_DEFAULT) : base;
}

bool EndpointConfigured()
{
    // A base that parses without a host, such as a bare "localhost:8080" (read as scheme and
    // path), counts as not configured.
    const QString host = QUrl(EndpointBase()).host();
    return !host.isEmpty() && host != QLatin1String("invalid") &&
           !host.endsWith(QLatin1String(".invalid"));
}

QUrl EndpointUrl(const QString& aPath)
{
    QString base = EndpointBase();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + aPath);
}
