#include "producer_app/sources/frame_source.h"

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

std::unique_ptr<FrameSource> CreateFrameSource(const SourceChoice& choice, const SourceMode&) {
  return std::make_unique<UnavailableSource>(DescribeSource(choice) + L" cannot be opened in this build.");
}

}  // namespace producer_app
