// Who may do what with the global transport, with real kernel objects: the
// descriptors read back, producers that have only the producers' rights,
// names someone else made first, and a second producer of the camera
// while the first one's frames go through the global region.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/frame_region_reader.h"
#include "exchange/global_region_names.h"
#include "mfsource/global_frame_region.h"
#include "sdk/src/global_region_mirror.h"
#include "tests/support/object_descriptor.h"
#include "tests/support/producer_process.h"
#include "win32/local_memory.h"
#include "win32/mapped_view.h"
#include "win32/process_account.h"
#include "win32/unique_handle.h"

namespace {

using test_support::ObjectDescriptor;
using test_support::ReadObjectDescriptor;
using test_support::SidString;

using test_support::Kind;

// One row of the table behind the descriptor and refusal tests. `kind` picks how the name is
// opened or made, and `producerAccess` is the exact mask its access list must grant, not an upper
// bound.
struct GlobalObject {
  const wchar_t* name;
  Kind kind;
  DWORD producerAccess;
};
const GlobalObject kObjects[] = {
    {kGlobalFrameRegionName, Kind::Section, kProducerRegionAccess},
    {kGlobalFrameMutexName, Kind::Mutex, kProducerMutexAccess},
    {kGlobalFrameEventEvenName, Kind::Event, kProducerEventAccess},
    {kGlobalFrameEventOddName, Kind::Event, kProducerEventAccess},
    {kGlobalSourceStateName, Kind::Section, kProducerStateAccess},
};

// Cuts each wide character down to a char, so it suits only ASCII text; it serves trace and
// failure messages, while the checks on refusals search the wide strings.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

win32::UniqueHandle Open(const GlobalObject& object, DWORD access) {
  return test_support::OpenNamed(object.kind, object.name, access);
}

// An object of this kind, made first, as someone else would.
win32::UniqueHandle Stage(Kind kind, const wchar_t* name, const wchar_t* sddl) {
  // The caller has to keep the handle: a named kernel object loses its name when its last handle
  // closes, and the name would then be free for the source.
  return test_support::MakeNamed(kind, name, sddl);
}

TEST(GlobalRegionSecurity, EachObjectGrantsProducersOnlyWhatTheyNeedAndNobodyButTheSourceItsDescriptor) {
  GlobalFrameRegion source;
  ASSERT_TRUE(source.ok()) << Narrow(source.refusal());
  EXPECT_STREQ(source.refusal(), L"");
  const win32::ProcessAccount account;
  const std::wstring self = SidString(account.user());
  for (const GlobalObject& object : kObjects) {
    SCOPED_TRACE(Narrow(object.name));
    // READ_CONTROL is enough to read an owner and access list, and asks for none of the object's
    // own rights.
    const win32::UniqueHandle handle = Open(object, READ_CONTROL);
    ASSERT_TRUE(handle);
    const ObjectDescriptor back = ReadObjectDescriptor(handle.get());
    SCOPED_TRACE(Narrow(back.sddl));
    EXPECT_TRUE(back.protectedDacl) << "no rights inherited from the namespace";
    EXPECT_EQ(back.otherAces, 0);
    // Entries are keyed by SID, so four needs this process's account to differ from SYSTEM; run as
    // SYSTEM, two of the expected entries would share one key.
    ASSERT_EQ(back.allowed.size(), 4u) << "SYSTEM, the source's account, administrators, interactive users";
    EXPECT_TRUE(back.allowed.count(L"S-1-5-18"));
    EXPECT_TRUE(back.allowed.count(self));
    for (const wchar_t* users : {L"S-1-5-4", L"S-1-5-32-544"}) {
      SCOPED_TRACE(Narrow(users));
      ASSERT_TRUE(back.allowed.count(users));
      EXPECT_EQ(back.allowed.at(users), object.producerAccess);
      // The equality above would still pass if the constant itself held one of these rights, so
      // the mask is also tested against them directly.
      EXPECT_EQ(back.allowed.at(users) & (WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_ALL | GENERIC_WRITE), 0u);
    }
  }
  EXPECT_EQ(kProducerStateAccess & SECTION_MAP_WRITE, 0u) << "no producer keeps the source's stamp fresh";
}

TEST(GlobalRegionSecurity, AProducerWithOnlyTheProducersRightsCopiesFramesInAndWakesTheSource) {
  // The objects are LOCAL SERVICE's, as in the Frame Server: this process
  // is only an interactive user and an administrator to them.
  BYTE localService[SECURITY_MAX_SID_SIZE];
  // In and out: the buffer's capacity going in, the SID's real length coming back.
  DWORD sidBytes = sizeof localService;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalServiceSid, nullptr, localService, &sidBytes));
  // With the default account the list would hold an entry for this process's own user, as the test
  // above expects, and access might come through that entry instead of the producers'.
  GlobalFrameRegion source(localService);
  ASSERT_TRUE(source.ok()) << Narrow(source.refusal());

  GlobalRegionMirror mirror;
  const std::vector<uint8_t> frame(64 * 48 * 2, 0x5A);
  const FrameRegionHeader header{7, 0, 333333, 64, 48, int32_t(frame.size()), 0};
  // Nothing attaches the mirror beforehand, so this single call has to find the source's objects,
  // open them and copy the frame.
  mirror.Write(header, frame.data(), frame.size());
  ASSERT_TRUE(mirror.attached()) << "the state block read and the region opened with the producers' rights";

  win32::UniqueHandle region(OpenFileMappingW(FILE_MAP_READ, FALSE, kGlobalFrameRegionName));
  ASSERT_TRUE(region);
  win32::MappedView view(region.get(), FILE_MAP_READ);
  ASSERT_TRUE(view);
  FrameRegionHeader written{};
  std::memcpy(&written, view.data(), sizeof written);
  EXPECT_EQ(written.frameCounter, 7);
  // The picture starts straight after the header, with no gap: 64 * 48 * 2 = 6144 bytes of 0x5A.
  EXPECT_EQ(std::memcmp(view.data() + sizeof written, frame.data(), frame.size()), 0) << "the frame, byte for byte";
  win32::UniqueHandle odd(OpenEventW(SYNCHRONIZE, FALSE, kGlobalFrameEventOddName));
  ASSERT_TRUE(odd);
  // Counter 7 is odd, hence the odd event. The timeout of 0 only polls, so the event must already
  // be set by the time Write has returned.
  EXPECT_EQ(WaitForSingleObject(odd.get(), 0), WAIT_OBJECT_0) << "frame 7's event is set";

  // Nor may such a producer write the state block, or map the region with
  // every right.
  EXPECT_FALSE(win32::UniqueHandle(OpenFileMappingW(FILE_MAP_WRITE, FALSE, kGlobalSourceStateName)));
  // An open is granted in full or not at all, so a single right outside the producers' grant makes
  // this fail.
  EXPECT_FALSE(win32::UniqueHandle(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kGlobalFrameRegionName)));
}

TEST(GlobalRegionSecurity, ASourceRefusesNamesSomeoneElseMadeFirstAndTakesItsOwnAccountsObjects) {
  for (const GlobalObject& object : kObjects) {
    // Made first by another account (SYSTEM here), open to everyone; and
    // the same name taken by another kind of object.
    const Kind otherKind = object.kind == Kind::Event ? Kind::Mutex : Kind::Event;
    // `why` is both the trace label and the text that the source's refusal must contain.
    const struct {
      Kind kind;
      const wchar_t* sddl;
      const wchar_t* why;
    } stagings[] = {{object.kind, L"O:SYD:(A;;GA;;;WD)", L"owned by S-1-5-18"},
                    {otherKind, L"D:(A;;GA;;;WD)", L"another kind of object"}};
    for (const auto& staging : stagings) {
      SCOPED_TRACE(Narrow(object.name) + ": " + Narrow(staging.why));
      const win32::UniqueHandle squatter = Stage(staging.kind, object.name, staging.sddl);
      ASSERT_TRUE(squatter);
      const std::wstring before = ReadObjectDescriptor(squatter.get()).sddl;
      {
        // The inner scope ends the source before the descriptor is read again, so the comparison
        // covers its teardown as well as its failed start.
        GlobalFrameRegion source;
        EXPECT_FALSE(source.ok());
        const std::wstring refusal = source.refusal();
        EXPECT_NE(refusal.find(object.name), std::wstring::npos) << Narrow(refusal);
        EXPECT_NE(refusal.find(staging.why), std::wstring::npos) << Narrow(refusal);
      }
      EXPECT_EQ(ReadObjectDescriptor(squatter.get()).sddl, before) << "the squatter's object is left as it was";
    }
  }
  // A source of this account made them first (the Frame Server may run
  // several): the second one shares them.
  GlobalFrameRegion first;
  // Made while `first` still holds the names, so it meets existing objects. The stagings are gone
  // by now, each handle having closed at the end of its pass.
  GlobalFrameRegion second;
  EXPECT_TRUE(first.ok()) << Narrow(first.refusal());
  EXPECT_TRUE(second.ok()) << Narrow(second.refusal());
}

// The header in the global region, as the source reads it.
std::optional<FrameRegionHeader> GlobalHeader() {
  // A new reader for each call, so a poll carries nothing over from the one before; the result is
  // empty when no header can be read.
  FrameRegionReader reader(kGlobalRegionNames);
  return reader.ReadFrameHeader();
}

TEST(GlobalRegionSecurity, ASecondProducerNeverInterleavesItsFramesInTheGlobalRegion) {
  GlobalFrameRegion source;
  ASSERT_TRUE(source.ok()) << Narrow(source.refusal());
  // Marks the source as read every 100 ms for the whole test, standing in for a client that keeps
  // reading frames.
  std::atomic<bool> reading{true};
  std::thread stamp([&] {
    while (reading) {
      source.MarkRead();
      Sleep(100);
    }
  });
  // A failed ASSERT returns from the test early, and destroying a thread that is still joinable
  // ends the process. Declared after the thread, this is destroyed first, stops the loop and
  // joins.
  struct Join {
    std::atomic<bool>& reading;
    std::thread& thread;
    ~Join() {
      reading = false;
      thread.join();
    }
  } join{reading, stamp};

  ProducerProcess first(L"--pattern bars --format yuy2 --width 64 --height 48 --fps 30");
  ASSERT_TRUE(first.ready());
  bool mirrored = false;
  // A header can be there before any frame is, with dataLength 0, so both fields are checked. The
  // unsigned subtraction stays right when the tick count wraps.
  for (const DWORD start = GetTickCount(); !mirrored && GetTickCount() - start < 5000; Sleep(20)) {
    const std::optional<FrameRegionHeader> header = GlobalHeader();
    mirrored = header && header->width == 64 && header->dataLength != 0;
  }
  ASSERT_TRUE(mirrored) << "the first producer's frames reach the global region";

  // Size and layout both differ from the first producer's, so even one of its frames would show in
  // the header: width 32 instead of 64.
  ChildProcess second(L"\"" + ExecutableFolder() +
                          L"producer.exe\" --pattern bars --format rgb32 --width 32 --height 32 --fps 30 "
                          L"--stop-after 1500",
                      true);
  ASSERT_TRUE(second.started());
  int reads = 0;
  DWORD ended = 0;
  // Reads about every 5 ms against a frame every 33 ms, so a brief change of header is likely to
  // be seen.
  for (const DWORD start = GetTickCount(); GetTickCount() - start < 3000; Sleep(5)) {
    const std::optional<FrameRegionHeader> header = GlobalHeader();
    ASSERT_TRUE(header);
    ASSERT_EQ(header->width, 64) << "after " << reads << " reads: only the first producer's frames";
    ASSERT_EQ(header->dataLength, 64 * 48 * 2) << "after " << reads << " reads: never \"no frame\"";
    ++reads;
    if (ended == 0 && WaitForSingleObject(second.handle(), 0) == WAIT_OBJECT_0) ended = GetTickCount();
    // Reading goes on for 500 ms after the exit is noticed, to catch a header changed or cleared
    // as the second producer goes away.
    if (ended != 0 && GetTickCount() - ended > 500) break;
  }
  DWORD exitCode = 0;
  // The loop can also run out its 3 s without seeing the exit, and the exit code is final only
  // once the process has ended.
  ASSERT_EQ(WaitForSingleObject(second.handle(), 5000), WAIT_OBJECT_0);
  GetExitCodeProcess(second.handle(), &exitCode);
  EXPECT_EQ(exitCode, 1u) << "the second producer is told the camera is taken";
}

}  // namespace
