#pragma once
// Plugs the video export engine into the application: its exit step.
struct AppModules;

// The exit step cancels a running export and waits for it, bounded, before what was already in
// the step (the centres) runs.
void installVideoExport(AppModules& modules);
