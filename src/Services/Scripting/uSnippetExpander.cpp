/*
 * Expands a snippet template by calling a Python function and translating its answer into native
 * text and ranges. ExpandSnippet starts the interpreter if that is still pending, then imports,
 * calls and reads the answer within one time limit. Failures end in ReportFailure and a false
 * result.
 */
#include "Services/Scripting/uSnippetExpander.h"

#include "Platform/Exception.h"
#include "Services/Scripting/dpObjects.h"
#include "Services/Scripting/uSvcPythonScripting.h"
#include "Services/uSvcGUI.h"

namespace {

constexpr int kOutputInternalChannel = 255;

void ReportFailure(const QString& aDetails = QString())
{
    // Without the output window there is nowhere to report to, and the failure shows only in the
    // return value.
    if (!GUIService)
        return;
    GUIService->WriteLn(QStringLiteral("INTERNAL FAIL: Snippet expansion somehow failed!"),
                        kOutputInternalChannel);
    if (!aDetails.isEmpty())
        GUIService->WriteLn(aDetails, kOutputInternalChannel);
}

} // namespace

int TPythonSnippetExpander::Utf16Offset(const QString& aText, int aCodePoints)
{
    // Each step passes one code point, two units for a surrogate pair. With "a", an emoji and "b"
    // (four units), two code points give 1 + 2 = 3; a count of nine stops at 4.
    int units = 0;
    for (int i = 0; i < aCodePoints && units < aText.size(); ++i)
        units += aText[units].isHighSurrogate() && units + 1 < aText.size() &&
                         aText[units + 1].isLowSurrogate()
                     ? 2
                     : 1;
    return units;
}

bool TPythonSnippetExpander::ExpandSnippet(const QString& aTemplate, TSnippetExpansion& aResult)
{
    TPythonScriptingSupport* scripting = PythonScriptingSupport;
    if (!scripting || !scripting->StartDeferred()) {
        ReportFailure(QStringLiteral("Python scripting is not running."));
        return false;
    }
    try {
        return scripting->WithTimeLimit([&]() -> bool {
            // Fixed text only: the template is an argument of the call.
            scripting->ExecuteScript(QStringLiteral("from snippetlib import expand_snippet"),
                                     nullptr);
            std::unique_ptr<TdpObject> expand = scripting->Eval(QStringLiteral("expand_snippet"));
            std::unique_ptr<TdpObject> answer = expand ? expand->Call({aTemplate}) : nullptr;
            if (!answer || !answer->IsTrue()) {
                ReportFailure();
                return false;
            }
            const QString text = answer->GetString(QStringLiteral("expanded_text"));
            QList<QPair<int, int>> ranges;
            if (std::unique_ptr<TdpList> list = answer->GetList(QStringLiteral("ranges"))) {
                for (int i = 0, n = list->Count(); i < n; ++i) {
                    std::unique_ptr<TdpList> range = list->GetList(i);
                    // An entry that is null or has fewer than two items is skipped, and the others
                    // still count.
                    if (!range || range->Count() < 2)
                        continue;
                    // The first number is passed on as it is. The second counts code points in the
                    // expanded text, so it is converted, with negatives raised to 0.
                    ranges.append({range->GetAsInteger(0),
                                   Utf16Offset(text, std::max(0, range->GetAsInteger(1)))});
                }
            }
            // Written only once the whole answer has been read, so a failure on the way leaves the
            // caller's result untouched.
            aResult.Text = text;
            aResult.Ranges = ranges;
            return true;
        });
    } catch (const Exception& e) {
        ReportFailure(e.Message());
    } catch (const std::exception& e) {
        ReportFailure(QString::fromUtf8(e.what()));
    }
    return false;
}
