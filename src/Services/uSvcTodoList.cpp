#include "Services/uSvcTodoList.h"

TTodoListService* TodoListService = nullptr;

TTodoListService::TTodoListService() : TCustomIDEService(QStringLiteral("TTodoListService")) {}
