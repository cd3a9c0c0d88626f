#pragma once
// Snippet templates expanded by the shipped Python module "snippetlib": the template reaches
// expand_snippet as an argument, and the answer's "expanded_text" and "ranges" come back.
#include "Editor/Snippets.h"

class TPythonSnippetExpander : public ISnippetExpander
{
public:
    // Runs in the embedded interpreter under the plug-in time limit. A template that raises, or
    // an answer that is not an expansion, is told on the output window and expands nothing.
    bool ExpandSnippet(const QString& aTemplate, TSnippetExpansion& aResult) override;

    // The UTF-16 offset in aText of the code point offset aCodePoints (Python counts code
    // points); clamped to the text.
    static int Utf16Offset(const QString& aText, int aCodePoints);
};
