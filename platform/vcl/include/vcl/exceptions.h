#pragma once
// Exceptions of the class library that the programs raise or show (EFOpenError is in
// automation/exceptions.h).

#include "automation/exceptions.h"

// A masked edit whose text does not satisfy its mask.
AUTOMATION_EXCEPTION_CLASS(EDBEditError, Exception);
// A file that could not be read or written to its end; the message is the system's text.
AUTOMATION_EXCEPTION_CLASS(EInOutError, Exception);
