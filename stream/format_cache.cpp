#include "stream/format_cache.h"

#include <cstring>

#include "exchange/capture_flag.h"

bool FormatCache::Signature::operator==(const Signature& other) const {
  return region == other.region && std::memcmp(&header, &other.header, sizeof header) == 0;
}

FormatCache::Signature FormatCache::SignatureOf(const std::optional<FrameRegionHeader>& header) {
  Signature signature;
  if (!header) return signature;
  signature.region = true;
  signature.header = *header;
  // Every frame moves the counter, and a compressed frame's length: neither
  // changes the modes.
  signature.header.frameCounter = 0;
  signature.header.numberingTag = 0;
  signature.header.dataLength = header->dataLength > 0 ? 1 : 0;
  return signature;
}

void FormatCache::Keep(const CurrentFormat& format) {
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->format = format;
  snapshot->modes = BuildModeTable(format);
  snapshot_ = std::move(snapshot);
}

std::shared_ptr<const FormatCache::Snapshot> FormatCache::Current() {
  std::lock_guard<std::mutex> guard(lock_);
  // Every look at the modes tells the producer that a client asks, the
  // looks the kept read serves too (the protocol guide's promise).
  RaiseCaptureFlag(reader_.camera(), kRefreshWaitMs);
  const std::optional<FrameRegionHeader> peeked = reader_.PeekFrameHeader();
  if (snapshot_ != nullptr && SignatureOf(peeked) == signature_) return snapshot_;
  const ULONGLONG now = GetTickCount64();
  if (snapshot_ != nullptr && retryAfter_ && now < *retryAfter_) return snapshot_;
  const std::optional<FrameRegionHeader> header = peeked ? reader_.ReadFrameHeader(kRefreshWaitMs) : std::nullopt;
  if (peeked && !header) {
    // The producer holds its mutex: the last format known, or before any
    // the fallback, until a later attempt.
    retryAfter_ = now + kRetryAfterTimeoutMs;
    if (snapshot_ == nullptr) Keep(FormatOfHeader(std::nullopt));
    return snapshot_;
  }
  retryAfter_.reset();
  signature_ = SignatureOf(header);
  Keep(FormatOfHeader(header));
  return snapshot_;
}
