// Who may use the named objects a camera's producer and its clients create
// for one another, with real kernel objects made by the SDK and by a
// client's own code: each descriptor read back (every right to the user,
// SYSTEM and administrators, and nothing to anyone else but the capture
// mutex's waiting and releasing), and what a process of another account
// (this process's token with its user and the administrators made
// deny-only, as another interactive user's is) can open.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "exchange/camera_identity.h"
#include "exchange/capture_flag.h"
#include "exchange/frame_region_reader.h"
#include "exchange/frame_signal.h"
#include "exchange/shared_object_security.h"
#include "quorvia/producer.h"
#include "tests/support/object_descriptor.h"
#include "win32/process_account.h"
#include "win32/unique_handle.h"

namespace {

using test_support::ObjectDescriptor;
using test_support::ReadObjectDescriptor;
using test_support::SidString;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

using test_support::Kind;

struct SharedObject {
  const wchar_t* name;
  Kind kind;
  DWORD interactiveAccess;  // what another interactive user gets; 0: nothing
};

// Camera k's objects, which a producer or a client may have made first.
std::vector<SharedObject> ObjectsOf(const CameraIdentity& camera) {
  return {{camera.frame.region, Kind::Section, 0},       {camera.frame.mutex, Kind::Mutex, 0},
          {camera.frame.frameEvents[0], Kind::Event, 0}, {camera.frame.frameEvents[1], Kind::Event, 0},
          {camera.captureRegion, Kind::Section, 0},      {camera.captureMutex, Kind::Mutex, kSharedMutexAccess}};
}

win32::UniqueHandle Open(const SharedObject& object, DWORD access) {
  return test_support::OpenNamed(object.kind, object.name, access);
}

bool AllRights(Kind kind, DWORD mask) {
  const DWORD all = kind == Kind::Section ? SECTION_ALL_ACCESS : kind == Kind::Mutex ? MUTEX_ALL_ACCESS
                                                                                     : EVENT_ALL_ACCESS;
  return mask == GENERIC_ALL || (mask & all) == all;
}

// A producer of camera `number` sending a frame, and a client reading it,
// so that each of the camera's objects exists and is held.
class SendingCamera {
 public:
  explicit SendingCamera(int number)
      : identity_(CameraIdentityOf(number)), reader_(identity_), frame_(64 * 48 * 2, 0x40) {
    opened_ = quorvia_camera_open_number(number, 64, 48, QUORVIA_YUY2, 30, &camera_);
    if (opened_ == QUORVIA_OK) sent_ = quorvia_camera_send(camera_, frame_.data(), frame_.size());
    read_ = reader_.ReadFrameHeader().has_value();
  }
  ~SendingCamera() {
    if (camera_ != nullptr) quorvia_camera_close(camera_);
  }
  bool ok() const { return opened_ == QUORVIA_OK && sent_ == QUORVIA_OK && read_; }
  const CameraIdentity& identity() const { return identity_; }

 private:
  const CameraIdentity& identity_;
  FrameRegionReader reader_;
  std::vector<uint8_t> frame_;
  quorvia_camera* camera_ = nullptr;
  int opened_ = -1;
  int sent_ = -1;
  bool read_ = false;
};

void ExpectLeastRights(const SharedObject& object) {
  SCOPED_TRACE(Narrow(object.name));
  const win32::UniqueHandle handle = Open(object, READ_CONTROL);
  ASSERT_TRUE(handle) << GetLastError();
  const ObjectDescriptor back = ReadObjectDescriptor(handle.get());
  ASSERT_TRUE(back.read);
  SCOPED_TRACE(Narrow(back.sddl));
  EXPECT_TRUE(back.protectedDacl) << "nothing inherited from the namespace";
  EXPECT_EQ(back.otherAces, 0);
  const win32::ProcessAccount account;
  std::vector<std::wstring> full = {SidString(account.user()), L"S-1-5-18", L"S-1-5-32-544"};
  EXPECT_EQ(back.allowed.size(), full.size() + (object.interactiveAccess != 0 ? 1 : 0));
  for (const std::wstring& sid : full) {
    SCOPED_TRACE(Narrow(sid));
    ASSERT_TRUE(back.allowed.count(sid));
    EXPECT_TRUE(AllRights(object.kind, back.allowed.at(sid))) << std::hex << back.allowed.at(sid);
  }
  if (object.interactiveAccess != 0) {
    ASSERT_TRUE(back.allowed.count(L"S-1-5-4"));
    EXPECT_EQ(back.allowed.at(L"S-1-5-4"), object.interactiveAccess);
  }
}

TEST(SharedObjectSecurity, WhatAProducerMakesGrantsItsUserSystemAndAdministratorsAndOthersOnlyTheCaptureMutex) {
  const SendingCamera camera(1);
  ASSERT_TRUE(camera.ok());
  for (const SharedObject& object : ObjectsOf(camera.identity())) ExpectLeastRights(object);
}

TEST(SharedObjectSecurity, WhatAClientMakesBeforeAnyProducerIsSecuredTheSameWay) {
  // A client that looks for camera 2 before any producer sends: it raises
  // the capture flag and waits for a frame (the camera DLL's own calls).
  const CameraIdentity& camera = CameraIdentityOf(2);
  RaiseCaptureFlag(camera);
  FrameSignal signal(camera.frame);
  ASSERT_NE(signal.EventAfter(0), nullptr);
  ASSERT_NE(signal.EventAfter(1), nullptr);
  FrameRegionReader reader(camera);
  win32::UniqueHandle region(CreateFileMappingW(INVALID_HANDLE_VALUE, CameraObjectAttributes(), PAGE_READWRITE, 0,
                                                4096, camera.frame.region));
  ASSERT_TRUE(region);
  ASSERT_TRUE(reader.ReadFrameHeader().has_value()) << "the reader made the frame mutex";
  for (const SharedObject& object : ObjectsOf(camera)) ExpectLeastRights(object);
}

// This thread as another interactive user of the machine, as far as Wine
// lets a test be one: this process's token with the administrators
// deny-only. (Wine keeps the token's user enabled even when asked to make
// it deny-only, so the objects below are made for another creator.)
class AsAnotherUser {
 public:
  AsAnotherUser() {
    HANDLE process = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &process)) return;
    const win32::UniqueHandle token(process);
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) return;
    SID_AND_ATTRIBUTES disabled[] = {{administrators, 0}};
    HANDLE restricted = nullptr;
    if (!CreateRestrictedToken(token.get(), 0, 1, disabled, 0, nullptr, 0, nullptr, &restricted)) return;
    const win32::UniqueHandle primary(restricted);
    HANDLE impersonation = nullptr;
    if (!DuplicateToken(primary.get(), SecurityImpersonation, &impersonation)) return;
    const win32::UniqueHandle owned(impersonation);
    impersonating_ = SetThreadToken(nullptr, owned.get()) != FALSE;
  }
  ~AsAnotherUser() {
    if (impersonating_) RevertToSelf();
  }
  bool impersonating() const { return impersonating_; }

 private:
  bool impersonating_ = false;
};

// An object of `kind` under `name` as `creator` makes it: its own, with the
// descriptor the camera's code gives it.
win32::UniqueHandle MakeFor(const std::wstring& creator, Kind kind, const wchar_t* name, DWORD interactiveAccess) {
  return test_support::MakeNamed(kind, name, L"O:" + creator + CameraObjectSddl(creator, interactiveAccess));
}

// What the descriptors leave a non-elevated process of another interactive
// user, as Wine's access check applies them: nothing at all, but waiting
// for and releasing the capture mutex, so that another session's client
// (the Frame Server's source among them) that made that mutex first does
// not lock the producer out of its flag.
TEST(SharedObjectSecurity, AnotherUserOpensNothingButTheCaptureMutexToWaitAndRelease) {
  const std::wstring creator = L"S-1-5-21-7-7-7-1001";  // no account of this machine
  const std::wstring prefix = L"Global\\QuorviaSecurityProbe" + std::to_wstring(GetCurrentProcessId());
  const std::wstring names[] = {prefix + L"Region", prefix + L"Mutex", prefix + L"Event", prefix + L"Capture"};
  const SharedObject objects[] = {{names[0].c_str(), Kind::Section, 0},
                                  {names[1].c_str(), Kind::Mutex, 0},
                                  {names[2].c_str(), Kind::Event, 0},
                                  {names[3].c_str(), Kind::Mutex, kSharedMutexAccess}};
  std::vector<win32::UniqueHandle> made;
  for (const SharedObject& object : objects) {
    made.push_back(MakeFor(creator, object.kind, object.name, object.interactiveAccess));
    ASSERT_TRUE(made.back()) << Narrow(object.name);
  }
  const AsAnotherUser other;
  ASSERT_TRUE(other.impersonating());
  for (const SharedObject& object : objects) {
    SCOPED_TRACE(Narrow(object.name));
    if (object.interactiveAccess == 0) {
      EXPECT_FALSE(Open(object, object.kind == Kind::Section ? FILE_MAP_READ : SYNCHRONIZE));
      EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
      EXPECT_FALSE(Open(object, READ_CONTROL));
      continue;
    }
    const win32::UniqueHandle mutex = Open(object, kSharedMutexAccess);
    ASSERT_TRUE(mutex) << GetLastError();
    ASSERT_EQ(WaitForSingleObject(mutex.get(), 1000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    for (const DWORD more : {DWORD(MUTEX_ALL_ACCESS), DWORD(READ_CONTROL), DWORD(WRITE_DAC), DWORD(WRITE_OWNER),
                             DWORD(DELETE)}) {
      EXPECT_FALSE(Open(object, more)) << "with rights beyond waiting and releasing: " << std::hex << more;
    }
    // And an older client, which opens it with every right, is refused as
    // it was by the default descriptor.
    EXPECT_FALSE(win32::UniqueHandle(CreateMutexW(nullptr, FALSE, object.name)));
  }
}

}  // namespace
