#pragma once

#include "uScriptedPrompts.h"

// Scripted prompts for one test: installed for the object's lifetime. A prompt without a fitting
// answer fails the test at once; answers left unused fail it when the object goes.
class TTestPrompts : public TScriptedResponder
{
public:
    TTestPrompts();
    ~TTestPrompts() override;
    TTestPrompts(const TTestPrompts&) = delete;
    TTestPrompts& operator=(const TTestPrompts&) = delete;

private:
    TPromptResponderGuard fGuard;
};
