#pragma once
// The handle wrapper lives in platform/win32/ now; this name is kept for the
// code that still includes it from here.
#include "platform/win32/unique_handle.h"
