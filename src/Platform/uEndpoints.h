#pragma once
// The maker's web endpoints share one base address: the build's default, unless the environment
// variable VELMOR_ENDPOINT_BASE names another (tests point it at a local server).
#include <QString>
#include <QUrl>

QString EndpointBase();
// False while the base is empty or the build's default on a host that cannot resolve (under
// ".invalid"): nothing may be sent then, not even a name lookup.
bool EndpointConfigured();
// The base without a trailing "/" followed by aPath ("/bugreport_collector").
QUrl EndpointUrl(const QString& aPath);
