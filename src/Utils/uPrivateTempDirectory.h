#pragma once
// The process's private temporary folder (GetTempDirectory, uCommonFunctions.h) is removed by a
// static destructor at exit. A process that ends without its static destructors (_exit) removes
// it first with this; GetTempDirectory then answers the shared temporary folder. Main thread.
void RemovePrivateTempDirectory();
