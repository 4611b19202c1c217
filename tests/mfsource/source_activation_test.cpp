// The source created the way the Frame Server creates a custom source:
// the DLL registered with Wine's regsvr32, CoCreateInstance of the class,
// IMFActivate, ActivateObject(IID_IMFMediaSource); then read through the
// source reader, shut down, and unregistered again.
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
    EXPECT_EQ(activate->ShutdownObject(), S_OK);
    EXPECT_EQ(source->Stop(), MF_E_SHUTDOWN);
  }
  CoFreeUnusedLibraries();
  ASSERT_EQ(Regsvr32(L"/s /u"), 0u);
  EXPECT_FALSE(SourceClassRegistered()) << "unregistering removes the source's class too";
}

}  // namespace
