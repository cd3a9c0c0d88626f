#pragma once

#include "Platform/uJson.h"

// The reader behind TJSONValue::Parse and LoadFromFile; errors name the text as where says
// ("JSON text", "JSON file \"...\"").
TJSONValue ReadJSONText(const QString& where, QByteArrayView text, TJSONMode mode);
