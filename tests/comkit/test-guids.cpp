// Defines the identifiers that the test interfaces declare.
#include <windows.h>

#include <ocidl.h>
#include <ole2.h>

#include <initguid.h>

#include "comkit-test.h"
