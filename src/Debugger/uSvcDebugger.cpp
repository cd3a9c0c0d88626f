#include "Debugger/uSvcDebugger.h"

#include "Editor/CoreEditorAdapter.h"

TDebuggerService* DebuggerService = nullptr;

namespace {

class TBreakPointMarks : public IBreakPointLookup
{
public:
    explicit TBreakPointMarks(const TBreakPoints& aBreakPoints) : fBreakPoints(aBreakPoints) {}

    bool HasBreakPoint(const QString& aFileName, int aLineNo) override
    {
        return fBreakPoints.FindBreakPoint(aFileName, aLineNo) != nullptr;
    }

private:
    const TBreakPoints& fBreakPoints;
};

} // namespace

TDebuggerService::TDebuggerService()
    : fBreakPoints(std::make_unique<TBreakPoints>()), fWatches(std::make_unique<TWatches>()),
      fCallstack(std::make_unique<TCallStack>()), fThreads(std::make_unique<TThreads>()),
      fBreakPointMarks(std::make_unique<TBreakPointMarks>(*fBreakPoints))
{
    TCoreEditorControl::SetBreakPointLookup(fBreakPointMarks.get());
}

TDebuggerService::~TDebuggerService()
{
    TCoreEditorControl::SetBreakPointLookup(nullptr);
}

bool TDebuggerService::RequestReset()
{
    return RequestResetHook ? RequestResetHook() : true;
}
