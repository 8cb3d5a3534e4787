#pragma once
// Error objects and the calling thread's slot for the last one.

#include "automation/unknwn.h"

// A new, empty error object.
[[nodiscard]] HRESULT CreateErrorInfo(ICreateErrorInfo** ppcerrinfo);
// Puts an error object into the calling thread's slot (nullptr empties it). dwReserved is 0.
[[nodiscard]] HRESULT SetErrorInfo(DWORD dwReserved, IErrorInfo* perrinfo);
// Takes the error object out of the slot: S_OK with it, S_FALSE (and nullptr) when there is none.
[[nodiscard]] HRESULT GetErrorInfo(DWORD dwReserved, IErrorInfo** pperrinfo);
