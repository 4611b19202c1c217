/*
 * Builds the source object that matches a choice, without opening it, so a failure to open shows
 * up only at the caller's Open. The result is never null: a kind that no case handles gives a
 * source whose Open fails with a text and whose Read reports Lost with the same text.
 */
#include "producer_app/sources/device_source.h"
#include "producer_app/sources/frame_source.h"
#include "producer_app/sources/picture_source.h"
#include "producer_app/sources/screen_source.h"
#include "producer_app/sources/video_file_source.h"

namespace producer_app {
namespace {

// A source the application cannot open; its words go to the status line.
class UnavailableSource final : public FrameSource {
 public:
  explicit UnavailableSource(std::wstring why) : why_(std::move(why)) {}
  bool Open(std::wstring& error) override {
    error = why_;
    return false;
  }
  SourceReading Read(VideoFrame&) override { return {SourceSignal::Lost, why_}; }
  double NativeRate() const override { return 0; }

 private:
  std::wstring why_;
};

}  // namespace

std::unique_ptr<FrameSource> CreateFrameSource(const SourceChoice& choice, const SourceMode& mode) {
  switch (choice.kind) {
    // Only a device is given `mode`; for the other kinds it has no effect.
    case SourceKind::Device: return std::make_unique<DeviceSource>(choice.name, mode);
    case SourceKind::Screen: return std::make_unique<ScreenSource>(choice.monitor);
    case SourceKind::Window: return std::make_unique<ScreenSource>(choice.name);
    case SourceKind::Picture: return std::make_unique<PictureSource>(choice.name);
    case SourceKind::File: return std::make_unique<VideoFileSource>(choice.name);
  }
  // Stands after the switch rather than in a default case, so any value without a case ends here.
  return std::make_unique<UnavailableSource>(L"This kind of source is not known.");
}

}  // namespace producer_app
