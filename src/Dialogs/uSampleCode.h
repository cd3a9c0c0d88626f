#pragma once
// The Python module shown in editor previews (the display options page, the first-run form).
#include <QString>

QString SampleCode();
