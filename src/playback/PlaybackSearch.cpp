/*
 * Holds the process-wide set of search calls, created empty on first use.
 */
#include "playback/PlaybackSearch.h"

PlaybackSearch& playbackSearch()
{
    static PlaybackSearch calls;
    return calls;
}
