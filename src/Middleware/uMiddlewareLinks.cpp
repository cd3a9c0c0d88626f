/*
 * Fills a shared hook table and two factories with lambdas that forward to the editor middleware
 * and create language handlers, so callers of the hooks need none of these headers.
 */
#include "Middleware/uMiddlewareLinks.h"

#include "Editor/uBuiltinLanguages.h"
#include "Middleware/uBuiltinCompletion.h"
#include "Middleware/uEditorMiddleware.h"
#include "Middleware/uPythonErrorHiliter.h"
#include "Services/uUpperLayers.h"

void ConnectMiddleware()
{
    TMiddlewareHooks& hooks = MiddlewareHooks();
    // Captures nothing: Middleware is read at each call, so hooks may be set before it exists, and
    // do nothing while it is null.
    hooks.Initialize = [] {
        if (Middleware)
            Middleware->Initialize();
    };
    // The result tells the caller whether an apply ran: false means there was no middleware.
    hooks.Apply = [] {
        if (!Middleware)
            return false;
        Middleware->Apply();
        return true;
    };
    hooks.Load = [](const TMemIniFile& aIni) {
        if (Middleware)
            Middleware->Load(aIni);
    };
    hooks.Save = [](TMemIniFile& aIni) {
        if (Middleware)
            Middleware->Save(aIni);
    };
    hooks.ActiveDocumentChanged = [] {
        if (Middleware)
            Middleware->ActiveDocumentChanged();
    };
    hooks.Free = FreeMiddleware;
    PythonErrorHiliterFactory() = []() -> std::shared_ptr<TCustomErrorHilitingHandler> {
        return std::make_shared<TPythonErrorHiliter>();
    };
    // Each call makes a new handler, owned by the returned pointer.
    CompletionHandlerFactory() = [](bool aPython) -> std::shared_ptr<TCustomCodeCompletionHandler> {
        if (aPython)
            return std::make_shared<TPythonCompletion>();
        return std::make_shared<TDefaultCompletion>();
    };
}
