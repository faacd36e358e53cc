#pragma once

// Persistent objects: what can be copied from another object of its kind.

namespace vcl {

class TPersistent {
public:
    virtual ~TPersistent();
    // Copies Source into this object; the base asks Source to assign itself to this one.
    virtual void Assign(TPersistent* Source);

protected:
    // Copies this object into Dest; returns quietly when Dest's kind is not understood.
    virtual void AssignTo(TPersistent* Dest);
};

} // namespace vcl
