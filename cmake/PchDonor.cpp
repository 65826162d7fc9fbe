// The shared precompiled headers are built with this file (cmake/Zyn.cmake); it has no code.
