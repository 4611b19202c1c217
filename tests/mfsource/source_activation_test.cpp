// The source created the way the Frame Server creates a custom source:
// the DLL registered with Wine's regsvr32, CoCreateInstance of the class,
// IMFActivate, ActivateObject(IID_IMFMediaSource); then read through the
// source reader, shut down, and unregistered again. And the activation
// object's contract: E_NOTIMPL from ShutdownObject and DetachObject, every
// attribute set on it in the source's attributes, and a new source once
// the last one has been shut down.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dshow/com_ptr.h"
#include "mfsource/source_activate.h"
#include "tests/mfsource/source_reader_support.h"
#include "tests/support/camera_module.h"
#include "tests/support/com_apartment.h"
#include "tests/support/producer_process.h"
#include "win32/registry_key.h"

using dshow::ComPtr;

namespace {

DWORD Regsvr32(const std::wstring& flags) {
  return RunCommand(L"regsvr32.exe " + flags + L" \"" + CameraModule::DefaultPath() + L"\"");
}

bool SourceClassRegistered() {
  win32::RegistryKey key;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{F4959070-C4EC-4420-831E-209A267E13C7}\\InprocServer32", 0,
                       KEY_READ, key.Put()) == ERROR_SUCCESS;
}

TEST(SourceActivationTest, TheRegisteredClassActivatesASourceThatStreams) {
  // Holds the DLL COM loads past COM's own unload at the end, until Media
  // Foundation's threads have let go of its objects (see CameraModule).
  CameraModule module;
  ComApartment com(COINIT_MULTITHREADED);
  MediaFoundation mf;
  ASSERT_EQ(mf.result(), S_OK);
  ASSERT_EQ(Regsvr32(L"/s"), 0u);
  EXPECT_TRUE(SourceClassRegistered());
  {
    ComPtr<IMFActivate> activate;
    ASSERT_EQ(CoCreateInstance(mfsource::CLSID_VCamMediaSource, nullptr, CLSCTX_INPROC_SERVER, IID_IMFActivate,
                               activate.PutVoid()),
              S_OK);
    ASSERT_EQ(activate->SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, L"Quorvia Camera"), S_OK);
    ComPtr<IMFMediaSource> source;
    ASSERT_EQ(activate->ActivateObject(IID_IMFMediaSource, source.PutVoid()), S_OK);
    ComPtr<IMFMediaSource> same;
    ASSERT_EQ(activate->ActivateObject(IID_IMFMediaSource, same.PutVoid()), S_OK);
    EXPECT_EQ(same.Get(), source.Get()) << "one source per activation object";

    ComPtr<IMFAttributes> readerAttributes;
    ASSERT_EQ(MFCreateAttributes(readerAttributes.Put(), 1), S_OK);
    // The activation object, not the reader, ends the source.
    readerAttributes->SetUINT32(MF_SOURCE_READER_DISCONNECT_MEDIASOURCE_ON_SHUTDOWN, TRUE);
    ComPtr<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromMediaSource(source.Get(), readerAttributes.Get(), reader.Put()), S_OK);
    const ReadFrame frame = ReadOneFrame(reader.Get());
    EXPECT_EQ(frame.result, S_OK);
    EXPECT_EQ(frame.bytes.size(), 1280u * 720 * 3 / 2) << "the notice in NV12 720p";
    // A process that made no filter (the Frame Server's) has the notice too.
    std::set<uint8_t> lumaValues(frame.bytes.begin(), frame.bytes.begin() + std::min<size_t>(frame.bytes.size(), 1280 * 720));
    EXPECT_GT(lumaValues.size(), 16u) << "a picture, not an untouched buffer";
    reader.Reset();
    // The Frame Server ends the source through its own Shutdown.
    EXPECT_EQ(source->Shutdown(), S_OK);
  }
  CoFreeUnusedLibraries();
  ASSERT_EQ(Regsvr32(L"/s /u"), 0u);
  EXPECT_FALSE(SourceClassRegistered()) << "unregistering removes the source's class too";
}

// The activation object from the built DLL's class factory, as
// CoCreateInstance hands it out, without the registry.
class SourceActivateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mf.result(), S_OK);
    ASSERT_TRUE(module.loaded());
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.getClassObject(mfsource::CLSID_VCamMediaSource, IID_IClassFactory, factory.PutVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMFActivate, activate.PutVoid()), S_OK);
  }
  // A source reader's last callbacks let go of the stream on Media
  // Foundation's threads, after the case's last reference: every object
  // the module made goes, and only then is it unloaded.
  void TearDown() override {
    activate.Reset();
    EXPECT_TRUE(module.WaitUntilUnloadable()) << "an object of the module outlived the case";
  }
  ComPtr<IMFMediaSource> Activate() {
    ComPtr<IMFMediaSource> source;
    EXPECT_EQ(activate->ActivateObject(IID_IMFMediaSource, source.PutVoid()), S_OK);
    return source;
  }
  // A reader that leaves the source to its user, as the Frame Server's
  // pipeline does.
  static ComPtr<IMFSourceReader> ReaderOf(IMFMediaSource* source) {
    ComPtr<IMFAttributes> attributes;
    ComPtr<IMFSourceReader> reader;
    EXPECT_EQ(MFCreateAttributes(attributes.Put(), 1), S_OK);
    attributes->SetUINT32(MF_SOURCE_READER_DISCONNECT_MEDIASOURCE_ON_SHUTDOWN, TRUE);
    EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source, attributes.Get(), reader.Put()), S_OK);
    return reader;
  }
  static HRESULT Characteristics(IMFMediaSource* source) {
    DWORD characteristics = 0;
    return source->GetCharacteristics(&characteristics);
  }

  ComApartment com{COINIT_MULTITHREADED};
  MediaFoundation mf;
  CameraModule module;
  ComPtr<IMFActivate> activate;
};

TEST_F(SourceActivateTest, ShutdownObjectAndDetachObjectAreNotImplementedAndLeaveTheSourceRunning) {
  ComPtr<IMFMediaSource> source = Activate();
  ASSERT_TRUE(source);
  ComPtr<IMFSourceReader> reader = ReaderOf(source.Get());
  ASSERT_TRUE(reader);
  ASSERT_EQ(ReadOneFrame(reader.Get()).result, S_OK);
  struct Case {
    const char* name;
    HRESULT (STDMETHODCALLTYPE IMFActivate::*call)();
  };
  for (const Case& c : {Case{"ShutdownObject", &IMFActivate::ShutdownObject},
                        Case{"DetachObject", &IMFActivate::DetachObject}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((activate.Get()->*c.call)(), E_NOTIMPL);
    EXPECT_EQ(Characteristics(source.Get()), S_OK) << "the source is not shut down";
    EXPECT_EQ(ReadOneFrame(reader.Get()).result, S_OK) << "and still streams";
    EXPECT_EQ(Activate().Get(), source.Get()) << "nor let go of";
  }
  reader.Reset();
  EXPECT_EQ(source->Shutdown(), S_OK);
}

TEST_F(SourceActivateTest, AfterTheSourcesShutdownActivateObjectMakesALiveOne) {
  ComPtr<IMFMediaSource> first = Activate();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->Shutdown(), S_OK);
  ComPtr<IMFMediaSource> second = Activate();
  ASSERT_TRUE(second);
  EXPECT_NE(second.Get(), first.Get());
  EXPECT_EQ(Characteristics(second.Get()), S_OK) << "not the dead source, which answers MF_E_SHUTDOWN";
  ComPtr<IMFSourceReader> reader = ReaderOf(second.Get());
  ASSERT_TRUE(reader);
  EXPECT_EQ(ReadOneFrame(reader.Get()).result, S_OK);
  reader.Reset();
  EXPECT_EQ(second->Shutdown(), S_OK);
}

TEST_F(SourceActivateTest, EveryAttributeSetOnTheActivationIsInTheSourcesAttributes) {
  // What the Frame Server and the pipeline set, one of each type.
  const GUID kPipelineSetting = {0x6c2f3a51, 0x0d8e, 0x4b7a, {0x9e, 0x21, 0x5a, 0x33, 0x10, 0x7c, 0x44, 0x02}};
  const GUID kSettingsGroup = {0x1b5d2e70, 0x3f41, 0x4c09, {0x8a, 0x6e, 0x27, 0x90, 0x5b, 0x1d, 0xc3, 0x88}};
  const UINT8 blob[] = {1, 2, 3, 250};
  ASSERT_EQ(activate->SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, L"\\\\?\\swd#vcam#1"),
            S_OK);
  ASSERT_EQ(activate->SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, L"Quorvia Camera"), S_OK);
  ASSERT_EQ(activate->SetUINT32(kPipelineSetting, 7), S_OK);
  ASSERT_EQ(activate->SetUINT64(MF_MT_FRAME_SIZE, UINT64(1920) << 32 | 1080), S_OK);
  ASSERT_EQ(activate->SetDouble(kSettingsGroup, 0.5), S_OK);
  ASSERT_EQ(activate->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID),
            S_OK);
  ASSERT_EQ(activate->SetBlob(MF_MT_USER_DATA, blob, sizeof blob), S_OK);
  UINT32 set = 0;
  ASSERT_EQ(activate->GetCount(&set), S_OK);

  ComPtr<IMFMediaSource> source = Activate();
  ASSERT_TRUE(source);
  ComPtr<IMFMediaSourceEx> extended;
  ASSERT_EQ(source.As(extended), S_OK);
  ComPtr<IMFAttributes> attributes;
  ASSERT_EQ(extended->GetSourceAttributes(attributes.Put()), S_OK);
  UINT32 copied = 0;
  ASSERT_EQ(attributes->GetCount(&copied), S_OK);
  EXPECT_GE(copied, set);
  for (UINT32 i = 0; i < set; ++i) {
    GUID key = GUID_NULL;
    PROPVARIANT value;
    PropVariantInit(&value);
    ASSERT_EQ(activate->GetItemByIndex(i, &key, &value), S_OK);
    BOOL same = FALSE;
    EXPECT_EQ(attributes->CompareItem(key, value, &same), S_OK) << "attribute " << i;
    EXPECT_TRUE(same) << "attribute " << i;
    PropVariantClear(&value);
  }
  EXPECT_EQ(source->Shutdown(), S_OK);
}

}  // namespace
