#include "VclClasses.h"

namespace vcl {

TPersistent::~TPersistent() = default;

void TPersistent::Assign(TPersistent* Source)
{
    if (Source && Source != this)
        Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent*) {}

} // namespace vcl
