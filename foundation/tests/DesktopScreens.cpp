// The foundation tests run with the desktop's screens (off screen, 96 dpi), as a program
// with windows does.
#include "OstDesktopScreens.h"

namespace {

const bool installed = (OstUseDesktopScreens(), true);

} // namespace
