// The module's one creatable class, and its setup records.
#include <dshow.h>

#include "dshow/class_factory.h"
#include "filter/vcam.h"
#include "server/setup_records.h"

const REGPINTYPES kOutputPinType = {&MEDIATYPE_Video, &GUID_NULL};

const REGFILTERPINS kOutputPin = {
    const_cast<LPWSTR>(L"Output"),
    FALSE,       // bRendered
    TRUE,        // bOutput
    FALSE,       // bZero
    FALSE,       // bMany
    &CLSID_NULL,  // clsConnectsToFilter: the all-zero GUID, not a null pointer
    nullptr,     // strConnectsToPin
    1,
    &kOutputPinType,
};

const dshow::AMOVIESETUP_FILTER kCameraSetup = {&CLSID_VCam, kCameraName, MERIT_DO_NOT_USE, 1, &kOutputPin};

const dshow::CFactoryTemplate g_Templates[] = {
    {kCameraName, &CLSID_VCam, CVCam::CreateInstance, nullptr, &kCameraSetup},
};
const int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
