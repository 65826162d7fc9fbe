#pragma once
// Thermal additions of the simulator's command line.
#include <string>

namespace sim
{

class SimServer;

// "INDEX:NAME:FILE": stores the UTF-8 file's text as channel INDEX's analyser text NAME.
bool loadAnalyzerText(SimServer& server, const std::string& spec, std::string* error);
// "ID:YYYY-MM-DD:FILE": the file's bytes are the day records of channel ID on that day.
bool loadThermalDay(SimServer& server, const std::string& spec, std::string* error);
// UTF-8 to UTF-16 (invalid bytes become U+FFFD).
std::u16string utf8ToUtf16(const std::string& text);

} // namespace sim
