// Registration data shared by the factory template and self-registration.
#pragma once

#include <strmif.h>

#include "dshow/base_filter.h"

// The one output pin as the filter mapper records it: "Output", video of
// any subtype.
extern const REGFILTERPINS kOutputPin;
extern const dshow::AMOVIESETUP_FILTER kCameraSetup;
