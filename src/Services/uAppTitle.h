#pragma once
// The program's name, version and build, and the title its windows show.
#include <QString>

extern const char* const AppName;      // "Velmor"
extern const char* const VersionLabel; // "v1.0 ALPHA Milestone 2"
extern const char* const BuildId;      // "100228"

// The application title: the name, then a blank and the version label once
// AppendVersionToAppTitle has run.
extern QString ApplicationTitle;
void AppendVersionToAppTitle();
