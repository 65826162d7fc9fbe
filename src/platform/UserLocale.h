#pragma once
// Stands in for the user's default language of the system settings.
#include <string>

namespace platform
{

// The two-letter ISO 639 code of the user's language ("de"), from the application's default
// locale (the system's unless the program or a test sets another).
std::wstring userLanguageCode();

// The user's locale name as BCP 47 gives it ("de-DE"); empty for the C locale.
std::wstring userLocaleName();

} // namespace platform
