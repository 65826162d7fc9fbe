#pragma once
// The line format of the theme files.
#include <string>
#include <vector>

// A line whose first character is "#" is a comment; otherwise white space is trimmed (end, then
// start), leading "+" characters dropped, and the rest split at TABs ("^" is an empty field).
// False for comments and for lines without a TAB, which name no command.
bool splitThemeLine(std::wstring line, std::vector<std::wstring>& fields);
