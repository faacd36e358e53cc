#pragma once

// The root of every object class of the system and of the class library: what the owning
// collections hold and free, and what an event names as its sender. One root, so that an
// object of either side can be handed to the other (a collection item that fires an
// event, a component kept in an object list). It carries no state, so classes that are
// also copied by value may derive from it.
//
// Beside it, the COM-style interface base by which the layers hand each other objects
// they do not otherwise know (the help viewer and the help manager, for one).

#include <QUuid>

#include <cstdint>

namespace win {

class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
};

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
using IID = QUuid;
// {00000000-0000-0000-C000-000000000046}
inline const IID IID_IUnknown{0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

struct IUnknown {
    virtual HRESULT QueryInterface(const IID& Iid, void** Obj) = 0;
    virtual int AddRef() = 0;
    virtual int Release() = 0;

protected:
    ~IUnknown() = default;
};

} // namespace win
