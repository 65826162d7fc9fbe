#pragma once
// What the export module plugs into the program: its exit step in AppModules and the calls the
// playback page and its preview strip make (PlaybackExport).
struct AppModules;
struct PlaybackExport;

// Fills the export slots of the module registry (the exit step empties both centres).
void installExport(AppModules& modules);
// The still-image dialog from a decoded frame or the single tile, the video export dialog over
// the belt's marks, and the centres' reload mark.
PlaybackExport makePlaybackExport();
