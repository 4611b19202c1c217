// What a producer is told when another process took one of the camera's
// names in the global namespace first, as any process of any user may: a
// real second process (name_squatter) holds the name as an event (another
// kind of object) or as a mutex no one may open (as another account's is),
// and the SDK's refusal must say which name and what is true: not "another
// producer", not "held for over a second". Once the squatter ends, the
// camera works again.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "exchange/camera_identity.h"
#include "quorvia/producer.h"
#include "tests/support/producer_process.h"
#include "win32/unique_handle.h"

namespace {

// The squatter, holding `name` as `kind` until the object goes away.
class Squatter {
 public:
  Squatter(const wchar_t* kind, const wchar_t* name)
      : readyName_(L"QuorviaSquatterReady" + std::to_wstring(GetCurrentProcessId())),
        ready_(CreateEventW(nullptr, TRUE, FALSE, readyName_.c_str())),
        process_(L"\"" + ExecutableFolder() + L"name_squatter.exe\" " + kind + L" " + name + L" " + readyName_) {
    HANDLE waits[] = {ready_.get(), process_.handle()};
    holding_ = process_.started() && WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
  }
  bool holding() const { return holding_; }

 private:
  std::wstring readyName_;
  win32::UniqueHandle ready_;
  ChildProcess process_;
  bool holding_ = false;
};

enum class Name { kProducerLock, kFrameMutex, kCaptureMutex };

const wchar_t* NameOf(Name name, int number = 1) {
  const CameraIdentity& camera = CameraIdentityOf(number);
  switch (name) {
    case Name::kProducerLock: return camera.producerLock;
    case Name::kFrameMutex: return camera.frame.mutex;
    default: return camera.captureMutex;
  }
}

// The SDK keeps the capture mutex it once opened for the process's life, so
// each capture case has a camera of its own.
struct SquatCase {
  int number;
  Name name;
  const wchar_t* kind;
  int openCode;   // what open answers
  int inUseCode;  // what in_use answers once open (when open succeeds)
  const char* named;  // the name the text must give
};

constexpr int kFrameBytes = 32 * 16 * 2;

void ExpectTrueText(int code, const char* named) {
  const std::string text = quorvia_error_text(code);
  EXPECT_NE(text.find(named), std::string::npos) << text;
  EXPECT_EQ(text.find("Another producer"), std::string::npos) << text;
  EXPECT_EQ(text.find("over a second"), std::string::npos) << text;
}

TEST(NameSquat, EachSquattedNameIsRefusedWithWhatIsTrue) {
  const SquatCase cases[] = {
      {1, Name::kProducerLock, L"event", QUORVIA_ERROR_LOCK_NAME_OTHER_KIND, 0, "Global\\VellomarVCamProducer"},
      {1, Name::kProducerLock, L"closed-mutex", QUORVIA_ERROR_LOCK_NAME_DENIED, 0, "Global\\VellomarVCamProducer"},
      {1, Name::kFrameMutex, L"event", QUORVIA_ERROR_MUTEX_NAME_OTHER_KIND, 0, "Global\\VellomarVCammutex"},
      {1, Name::kFrameMutex, L"closed-mutex", QUORVIA_ERROR_MUTEX_NAME_DENIED, 0, "Global\\VellomarVCammutex"},
      {1, Name::kCaptureMutex, L"event", QUORVIA_OK, QUORVIA_ERROR_CAPTURE_NAME_OTHER_KIND,
       "Global\\VellomarVCamCapture"},
      {2, Name::kCaptureMutex, L"closed-mutex", QUORVIA_OK, QUORVIA_ERROR_CAPTURE_NAME_DENIED,
       "Global\\VellomarVCamCapture"},
  };
  const std::vector<uint8_t> frame(kFrameBytes, 0x80);
  for (const SquatCase& squat : cases) {
    SCOPED_TRACE(std::string(squat.named) + (std::wstring(squat.kind) == L"event" ? " as an event" : " closed"));
    {
      Squatter squatter(squat.kind, NameOf(squat.name, squat.number));
      ASSERT_TRUE(squatter.holding());
      quorvia_camera* camera = nullptr;
      ASSERT_EQ(quorvia_camera_open_number(squat.number, 32, 16, QUORVIA_YUY2, 30, &camera), squat.openCode);
      if (squat.openCode != QUORVIA_OK) {
        EXPECT_EQ(camera, nullptr);
        ExpectTrueText(squat.openCode, squat.named);
        continue;
      }
      // Frames still go out; the flag's trouble is said, not hidden as "not in use".
      EXPECT_EQ(quorvia_camera_send(camera, frame.data(), frame.size()), QUORVIA_OK);
      EXPECT_EQ(quorvia_camera_in_use(camera), squat.inUseCode);
      ExpectTrueText(squat.inUseCode, squat.named);
      quorvia_camera_close(camera);
    }
    // The squatter gone, the camera is the producer's again.
    quorvia_camera* camera = nullptr;
    ASSERT_EQ(quorvia_camera_open_number(squat.number, 32, 16, QUORVIA_YUY2, 30, &camera), QUORVIA_OK);
    EXPECT_EQ(quorvia_camera_send(camera, frame.data(), frame.size()), QUORVIA_OK);
    EXPECT_GE(quorvia_camera_in_use(camera), 0);
    quorvia_camera_close(camera);
  }
}

// A producer keeps the frame mutex open from its first frame on, so its
// name cannot be taken from under it while it sends: a squatter finds the
// name held, and the frames go on.
TEST(NameSquat, TheFrameMutexCannotBeSquattedWhileAProducerSends) {
  quorvia_camera* camera = nullptr;
  ASSERT_EQ(quorvia_camera_open(32, 16, QUORVIA_YUY2, 30, &camera), QUORVIA_OK);
  const std::vector<uint8_t> frame(kFrameBytes, 0x80);
  ASSERT_EQ(quorvia_camera_send(camera, frame.data(), frame.size()), QUORVIA_OK);
  {
    Squatter squatter(L"event", NameOf(Name::kFrameMutex));
    EXPECT_FALSE(squatter.holding()) << "the frame mutex's name was taken while the producer sends";
    EXPECT_EQ(quorvia_camera_send(camera, frame.data(), frame.size()), QUORVIA_OK);
  }
  quorvia_camera_close(camera);
}

}  // namespace

namespace {

// The producer tool, refused by a squatted name, prints the SDK's text,
// which names the object, and does not call the camera taken.
TEST(NameSquat, TheProducerToolSaysWhichNameIsHeld) {
  Squatter squatter(L"event", NameOf(Name::kProducerLock));
  ASSERT_TRUE(squatter.holding());
  std::string output;
  EXPECT_EQ(RunProducer(L"--format yuy2 --width 64 --height 48 --fps 30 --pattern bars --stop-after 500", &output), 1u)
      << output;
  EXPECT_NE(output.find("Global\\VellomarVCamProducer"), std::string::npos) << output;
  EXPECT_NE(output.find("another kind"), std::string::npos) << output;
  EXPECT_EQ(output.find("is taken"), std::string::npos) << output;
}

}  // namespace
