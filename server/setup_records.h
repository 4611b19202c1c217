// Registration data shared by the factory template and self-registration.
#pragma once

#include <strmif.h>

#include "dshow/base_filter.h"

// The one output pin as the filter mapper records it: "Output", video of
// any subtype.
extern const REGFILTERPINS kOutputPin;
// Camera k's filter record is kCameraSetups[k - 1].
extern const dshow::AMOVIESETUP_FILTER kCameraSetups[];
