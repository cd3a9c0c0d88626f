#include "Services/uSvcTodoList.h"

#include "Services/uAppOptions.h"

TTodoListService* TodoListService = nullptr;

namespace {
const QString TokensSection = QStringLiteral("TodoList_Tokens");
}

TTodoListService::TTodoListService() : TCustomIDEService(QStringLiteral("TTodoListService")) {}

void TTodoListService::LoadSettings()
{
    RecognizedTokens.clear();
    if (!AppOptions || !AppOptions->MainIni())
        return;
    QStringList tokens;
    // A damaged section still gives the tokens that could be read.
    const auto upperCase = [&] {
        for (const QString& token : std::as_const(tokens))
            RecognizedTokens << token.toUpper();
    };
    try {
        IniReadStringList(*AppOptions->MainIni(), TokensSection, tokens);
    } catch (...) {
        upperCase();
        throw;
    }
    upperCase();
}

void TTodoListService::SaveSettings()
{
    if (AppOptions && AppOptions->MainIni())
        IniWriteStringList(*AppOptions->MainIni(), TokensSection, RecognizedTokens);
}
