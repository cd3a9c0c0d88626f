#pragma once
// Installs the editor middleware and the error marks where the editor service and the built-in
// languages below them ask for them.
void ConnectMiddleware();
