#include "host/host-faults.h"
