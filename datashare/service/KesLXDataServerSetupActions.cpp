#include "KesLXDataServer000.h"
