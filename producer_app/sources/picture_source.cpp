/*
 * Open decodes the file into a kept picture, and Read hands out copies of it.
 */
#include "producer_app/sources/picture_source.h"

#include "producer_app/sources/wic_decoder.h"

namespace producer_app {

bool PictureSource::Open(std::wstring& error) {
  if (path_.empty()) {
    error = L"No picture file is chosen.";
    return false;
  }
  WicDecoder decoder;
  return decoder.DecodeFile(path_, picture_, error);
}

SourceReading PictureSource::Read(VideoFrame& frame) {
  if (picture_.Empty()) return {SourceSignal::Lost, L"The picture could not be read."};
  // Copies only when the caller's frame carries another sequence, so repeated reads do not copy
  // the pixels again.
  if (frame.sequence != picture_.sequence) frame = picture_;
  return {SourceSignal::Picture, L""};
}

}  // namespace producer_app
