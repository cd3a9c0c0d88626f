#pragma once
// The maker's web endpoints share one base address: the build's default, unless the environment
// variable VELMOR_ENDPOINT_BASE names another (tests point it at a local server).
#include <QString>
#include <QUrl>

QString EndpointBase();
// The base without a trailing "/" followed by aPath ("/bugreport_collector").
QUrl EndpointUrl(const QString& aPath);
