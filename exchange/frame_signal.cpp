#include "exchange/frame_signal.h"

#include "exchange/frame_counter.h"
#include "exchange/shared_object_security.h"

HANDLE FrameSignal::Event(uint32_t counter) {
  const unsigned parity = counter & 1;
  if (HANDLE kept = events_[parity].get()) return kept;
  // Manual reset: every waiting client wakes, and one that looks late still
  // finds the event set until the producer moves on.
  const wchar_t* name = names_.frameEvents[parity];
  win32::UniqueHandle created(openOnlyAccess_ != 0 ? OpenEventW(openOnlyAccess_, FALSE, name)
                                                   : CreateEventExW(CameraObjectAttributes(), name,
                                                                    CREATE_EVENT_MANUAL_RESET, kSharedEventAccess));
  if (!created) return nullptr;
  return events_[parity].Adopt(std::move(created));
}

void FrameSignal::BeforeWriting(uint32_t counter) {
  if (HANDLE next = Event(NextFrameCounter(counter))) ResetEvent(next);
}

void FrameSignal::AfterWriting(uint32_t counter) {
  if (HANDLE written = Event(counter)) SetEvent(written);
}

HANDLE FrameSignal::EventAfter(uint32_t seen) { return Event(NextFrameCounter(seen)); }
