// Defines, once for the program, the identifiers that the interface headers declare.
#include <windows.h>

#include <ocidl.h>
#include <ole2.h>

#include <initguid.h>

#include "ombvopen.h"
#include "onvif.h"
#include "onviftqv.h"
#include "rvk.h"
#include "stream-items.h"
