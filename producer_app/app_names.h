// The words that name the application, its window and its one command,
// written once: the window's title and class (by which the source list
// leaves every instance's window out), the message boxes' captions, the
// tray's tip and the Start/Stop words of the button, the tray's menu and
// the model.
#pragma once

#include <string>

namespace producer_app {

inline constexpr wchar_t kAppName[] = L"Quorvia Producer";

// The class of every instance's main window.
inline constexpr wchar_t kMainWindowClass[] = L"QuorviaProducerWindow";

// The main window's title, naming the camera it feeds, so that the windows
// of two instances are told apart: "Quorvia Camera 2 - Quorvia Producer".
inline std::wstring WindowTitle(const std::wstring& cameraName) { return cameraName + L" - " + kAppName; }

// "Start Virtual Camera" or "Stop Virtual Camera".
inline const wchar_t* StartStopWords(bool sending) {
  return sending ? L"Stop Virtual Camera" : L"Start Virtual Camera";
}

// The same with its mnemonic, Alt+V, for the button and the tray's menu.
inline std::wstring StartStopWithMnemonic(bool sending) {
  std::wstring words = StartStopWords(sending);
  words.insert(words.find(L"Virtual"), L"&");
  return words;
}

}  // namespace producer_app
