#pragma once

// What the dialog libraries ask of the program that loads them.

// Whether the running program is the viewer (its file "lxreader", ignoring case): the
// libraries' entry points work for it alone.
bool KesIsViewerHost();
