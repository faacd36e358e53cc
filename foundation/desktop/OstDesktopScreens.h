#pragma once

// The desktop's screens and cursor for the window utilities (OstGetScreenDpi,
// OstScaleForDpi, the monitor areas). A program with windows calls this once; the
// screens are read at each call, and only under a GUI application object.
void OstUseDesktopScreens();
