// The owners' pictures as install keeps them: each one copied into the
// installation folder (pictures\camera-K.png), where only those who may
// change the installation may change it, and reduced once to fit within
// 1280 x 720, the size of the built-in notice it stands in for. Every
// client decodes the registered picture when it opens the camera, so the
// copy bounds what that costs it (3.7 MB of pixels, against 67 MB for a
// 4096 x 4096 PNG, and more while it decodes). The files this run
// changed can be put back as they were.
//
// Threads: the tool's one thread.
#pragma once

#include <string>
#include <vector>

inline constexpr unsigned kKeptPictureWidth = 1280;
inline constexpr unsigned kKeptPictureHeight = 720;

// Camera `camera`'s copy in the installation folder `root` (with a
// trailing "\").
std::wstring KeptPicturePath(const std::wstring& root, int camera);

// True when the file at `path` is a picture install takes: one the
// application takes too (a PNG, JPEG or BMP, at most 16384 a side, decoded
// by pictures/picture_decoder.h). When not, `why` says so in the words the
// application uses ("The file ... was not found.").
bool CanKeepPicture(const std::wstring& path, std::wstring& why);

class PictureCopies {
 public:
  // Writes the picture at `source` (one CanKeepPicture takes) to `target`,
  // reduced to fit within 1280 x 720 with its proportions kept, as a PNG;
  // a smaller picture keeps its size. False, with `error` saying why, when
  // it cannot be read or written.
  bool Write(const std::wstring& source, const std::wstring& target, std::wstring& error);

  // Deletes `target` (a picture no camera shows any more); true when it is
  // gone.
  bool Remove(const std::wstring& target);

  // Puts back every file this object wrote or deleted as it was before;
  // false when one of them could not be put back (a file held open by
  // another program, a folder that refuses the write).
  bool Undo();

 private:
  bool Keep(const std::wstring& target);

  struct Before {
    std::wstring path;
    bool existed;
    std::vector<unsigned char> bytes;
  };
  std::vector<Before> before_;
};

// Deletes every camera's copy and the pictures folder under `root`, if it is
// left empty; true when none is left.
bool RemoveKeptPictures(const std::wstring& root);
