#pragma once
// The to-do list service.
#include "Services/uServiceManager.h"

class TTodoListService : public TCustomIDEService
{
    Q_OBJECT

public:
    TTodoListService();
};

extern TTodoListService* TodoListService;
