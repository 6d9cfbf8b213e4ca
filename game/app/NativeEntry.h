// The native entry: what the host calls when the library is loaded, before anything else.
#pragma once

class GameApplication;

// Logs the start-up line (tag "main"), then creates the application object and keeps it
// in the process-wide owner, destroying the one held before, if any.
void nativeEntry();
// The application object the owner holds, or null before the first nativeEntry().
GameApplication* currentApplication();
