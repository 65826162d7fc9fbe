#pragma once
// The thermal analyser of one channel as the setup data sees it: the channel's device record owns
// it and deletes it through this base. The thermal analysis derives the real analyser.
class MTVideoAnalyzer
{
public:
    virtual ~MTVideoAnalyzer() = default;
};
