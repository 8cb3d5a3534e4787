#pragma once
// Pieces of the type-library runtime shared between its source files.

#include "automation/typelib.h"

#include <string_view>

namespace automation::typelib_internal {

// Names of members and parameters compare without regard to the case of ASCII letters.
bool sameName(std::u16string_view a, std::u16string_view b);

// ITypeInfo::Invoke of one function of the interface iid.
HRESULT invokeFunction(const IID& iid, const tlb::Function& function, void* instance, WORD flags,
                       DISPPARAMS* params, Variant* result, EXCEPINFO* excepInfo, UINT* argErr);

} // namespace automation::typelib_internal
