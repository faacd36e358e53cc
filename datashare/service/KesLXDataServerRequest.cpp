#include "KesLXDataServer000.h"

bool TKesLXDataServer000::RequestWndProc(vcl::TMessage& Message)
{
    return false;
}
