#pragma once
// The theme's share of the application's start-up and exit: the language table (it names the
// font families), the UI scale from the command line, the profile's "Env" UIScale or the screen,
// then the four theme files from the program folder. Before the first window is made.
#include <string>
#include <vector>

// args as the command line gave them (args[0] names the program). Returns the scale chosen.
float startApplicationTheme(const std::vector<std::wstring>& args);

// After the last window is gone: the registry lets go of everything it made.
void endApplicationTheme();
