// Initialises COM for the test's thread and undoes it at the end.
#pragma once

#include "win32/com_apartment.h"

using win32::ComApartment;
