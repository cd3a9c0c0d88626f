#pragma once
// The project service: open projects, their events and their files on disk.
#include "Services/uServiceManager.h"

class TProjectService : public TCustomIDEService
{
    Q_OBJECT

public:
    TProjectService();
};

extern TProjectService* ProjectService;
