// One monitor copied through DXGI's Desktop Duplication (Windows 8 and
// later): the system hands over each new desktop image, so a still screen
// costs nothing and a moving one no GDI copy. Where it is not available
// (Windows 7, a remote session, Wine) Open fails and the screen source
// copies with GDI instead.
//
// d3d11.dll is loaded when a duplication opens, not at the program's start,
// so that a program that never copies a monitor never loads Direct3D.
//
// Threads: the sender's; the device and duplication are made and used there.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include "dshow/com_ptr.h"
#include "producer_app/sources/video_frame.h"

namespace producer_app {

enum class DuplicationRead {
  Picture,    // `frame` holds the desktop (new or as it was)
  Failed,     // duplication stopped working; use GDI from now on
};

class DesktopDuplication {
 public:
  // Duplicates the output that covers `monitor` (desktop coordinates);
  // false when the system cannot.
  bool Open(const RECT& monitor);

  // The newest desktop image into `frame` when the desktop changed since
  // the last read; `frame` is the one the last read filled, which stands
  // when nothing changed.
  DuplicationRead Read(VideoFrame& frame);

 private:
  bool Duplicate();
  bool CopyToFrame(ID3D11Texture2D* image, VideoFrame& frame);

  // Owns the loaded d3d11.dll; declared first, so that it goes last.
  class Library {
   public:
    Library() = default;
    ~Library() {
      if (module_ != nullptr) FreeLibrary(module_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool Load(const wchar_t* name) {
      module_ = LoadLibraryW(name);
      return module_ != nullptr;
    }
    HMODULE get() const { return module_; }

   private:
    HMODULE module_ = nullptr;
  };

  Library d3d11_;
  RECT monitor_ = {};
  dshow::ComPtr<ID3D11Device> device_;
  dshow::ComPtr<ID3D11DeviceContext> context_;
  dshow::ComPtr<IDXGIOutput1> output_;
  dshow::ComPtr<IDXGIOutputDuplication> duplication_;
  dshow::ComPtr<ID3D11Texture2D> staging_;
  uint64_t sequence_ = 0;
  bool havePicture_ = false;
};

}  // namespace producer_app
