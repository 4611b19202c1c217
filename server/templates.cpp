// The module's creatable classes: the DirectShow filter, one class per
// camera (1 to 8), each factory making a filter bound to the camera whose
// class was asked for; and the Media Foundation source's activation
// object, one class per camera too. Also the filter's setup records.
#include <dshow.h>

#include "dshow/class_factory.h"
#include "exchange/camera_identity.h"
#include "filter/vcam.h"
#include "mfsource/source_activate.h"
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

namespace {

template <int kNumber>
dshow::CUnknown* CALLBACK CreateCamera(IUnknown* outer, HRESULT* result) {
  return CVCam::CreateCamera(kNumber, outer, result);
}

template <int kNumber>
dshow::CUnknown* CALLBACK CreateSourceActivate(IUnknown* outer, HRESULT* result) {
  return mfsource::SourceActivate::CreateInstance(kNumber, outer, result);
}

template <int kNumber>
dshow::AMOVIESETUP_FILTER SetupOf() {
  return {&CameraIdentityOf(kNumber).clsid, CameraIdentityOf(kNumber).defaultName, MERIT_DO_NOT_USE, 1, &kOutputPin};
}

}  // namespace

const dshow::AMOVIESETUP_FILTER kCameraSetups[kLastCamera] = {
    SetupOf<1>(), SetupOf<2>(), SetupOf<3>(), SetupOf<4>(), SetupOf<5>(), SetupOf<6>(), SetupOf<7>(), SetupOf<8>(),
};

#define VCAM_CAMERA_TEMPLATE(k) \
  {kCameraSetups[k - 1].strName, kCameraSetups[k - 1].clsID, CreateCamera<k>, nullptr, &kCameraSetups[k - 1]}
#define VCAM_SOURCE_TEMPLATE(k)                                                                             \
  {mfsource::kMediaSourceNames[k - 1], &CameraIdentityOf(k).sourceClsid, CreateSourceActivate<k>, nullptr, \
   nullptr}

const dshow::CFactoryTemplate g_Templates[] = {
    VCAM_CAMERA_TEMPLATE(1), VCAM_CAMERA_TEMPLATE(2), VCAM_CAMERA_TEMPLATE(3), VCAM_CAMERA_TEMPLATE(4),
    VCAM_CAMERA_TEMPLATE(5), VCAM_CAMERA_TEMPLATE(6), VCAM_CAMERA_TEMPLATE(7), VCAM_CAMERA_TEMPLATE(8),
    VCAM_SOURCE_TEMPLATE(1), VCAM_SOURCE_TEMPLATE(2), VCAM_SOURCE_TEMPLATE(3), VCAM_SOURCE_TEMPLATE(4),
    VCAM_SOURCE_TEMPLATE(5), VCAM_SOURCE_TEMPLATE(6), VCAM_SOURCE_TEMPLATE(7), VCAM_SOURCE_TEMPLATE(8),
};
const int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

#undef VCAM_SOURCE_TEMPLATE
#undef VCAM_CAMERA_TEMPLATE
