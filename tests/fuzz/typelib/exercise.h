#pragma once

#include "automation/typelibmodel.h"

// Checks that a decoded library encodes to the same blob contents and walks every call of the
// type library built from it. Aborts on an inconsistency.
void exerciseLibrary(const automation::tlb::Library& library);
