#pragma once
// Installs the services where the editor below them asks for them: a buffer's dialogs, language
// hooks, renames and code completion, and the options every new editor starts with.
void ConnectServicesToEditor();
