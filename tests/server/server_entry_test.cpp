// The class-factory table through the real DLL's exports.
#include <gtest/gtest.h>
#include <dshow.h>

#include "dshow/com_ptr.h"
#include "tests/support/camera_module.h"
#include "tests/support/com_apartment.h"

using dshow::ComPtr;

namespace {

// Calls the DLL's class-object and unload exports directly, with no registration involved, and
// takes S_OK from canUnloadNow to mean that no object or lock is left. The fixture demands that
// state before and after each test. A test's local pointers are released before TearDown runs, so
// a leaked reference or lock fails the test that caused it.
const CLSID kCameraClsid = {0x8E14549A, 0xDB61, 0x4309, {0xAA, 0xA1, 0x35, 0x78, 0xE9, 0x27, 0xE9, 0x33}};

class ServerEntryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    ASSERT_TRUE(module_.loaded());
    ASSERT_EQ(module_.canUnloadNow(), S_OK);
  }
  void TearDown() override { EXPECT_EQ(module_.canUnloadNow(), S_OK) << "something outlived its references"; }
  // ASSERT macros need a void function, so a failure here is only recorded and the caller carries
  // on with the pointer it gets.
  ComPtr<IClassFactory> Factory() {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(module_.getClassObject(kCameraClsid, IID_IClassFactory, factory.PutVoid()), S_OK);
    return factory;
  }

  // Declared before the module so that it is destroyed after it.
  ComApartment apartment_;
  CameraModule module_;
};

TEST_F(ServerEntryTest, ClassObjectsOnlyForTheCameraAndTheFactoryInterfaces) {
  const CLSID otherClass = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  struct Case {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"factory", &kCameraClsid, &IID_IClassFactory, S_OK},
      {"unknown", &kCameraClsid, &IID_IUnknown, S_OK},
      {"other interface", &kCameraClsid, &IID_IDispatch, E_NOINTERFACE},
      {"other class", &otherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {"other interface is told first", &otherClass, &IID_IDispatch, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // A non-null start value proves that a refusal itself writes null.
    void* result = reinterpret_cast<void*>(1);
    EXPECT_EQ(module_.getClassObject(*c.clsid, *c.iid, &result), c.expected) << c.name;
    if (SUCCEEDED(c.expected)) {
      ASSERT_NE(result, nullptr) << c.name;
      auto* factory = static_cast<IUnknown*>(result);
      EXPECT_EQ(module_.canUnloadNow(), S_FALSE) << c.name << ": a live factory keeps the module";
      EXPECT_EQ(factory->Release(), 0u) << c.name << ": handed out with one reference";
    } else {
      EXPECT_EQ(result, nullptr) << c.name;
    }
  }
}

TEST_F(ServerEntryTest, TheFactoryMakesFiltersWithOneReference) {
  ComPtr<IClassFactory> factory = Factory();
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.PutVoid()), S_OK);
  // A count of 2 after one AddRef means that creation left exactly one reference.
  EXPECT_EQ(filter->AddRef(), 2u);
  filter->Release();
  // With the factory gone first, only the filter can be what keeps the module.
  factory.Reset();
  EXPECT_EQ(module_.canUnloadNow(), S_FALSE) << "a live filter keeps the module";
  filter.Reset();
  EXPECT_EQ(module_.canUnloadNow(), S_OK);

  factory = Factory();
  ComPtr<IUnknown> outer;
  // Any non-null outer object will do, so the factory's own IUnknown serves. Asking for
  // IBaseFilter under an outer object gives E_NOINTERFACE and leaves the pointer null.
  ASSERT_EQ(factory->QueryInterface(IID_IUnknown, outer.PutVoid()), S_OK);
  ComPtr<IBaseFilter> aggregated;
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IBaseFilter, aggregated.PutVoid()), E_NOINTERFACE);
  EXPECT_FALSE(aggregated);
  ComPtr<IDispatch> unsupported;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, unsupported.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr), E_POINTER);
  EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ServerEntryTest, ALockKeepsTheModuleUntilItIsUndone) {
  ComPtr<IClassFactory> factory = Factory();
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  // Dropping the factory leaves the lock alone to account for S_FALSE.
  factory.Reset();
  EXPECT_EQ(module_.canUnloadNow(), S_FALSE);
  // The lock belongs to the module, not to the factory that took it, so a second factory can undo
  // it.
  factory = Factory();
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(module_.canUnloadNow(), S_OK);
}

}  // namespace
