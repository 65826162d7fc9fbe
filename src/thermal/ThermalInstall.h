#pragma once
// Plugs the thermal analysis into the program: the thermal analyser factory of the stream
// sources, and the live page's per-channel event-region analysers.
struct AppModules;
class MTVideoAnalyzerForClient;

void installThermal(AppModules& modules);
// The live page's analyser of a channel index, null when there is none (tests).
MTVideoAnalyzerForClient* liveEventAnalyzer(int channelIndex);
