// Another program's window for the window tests to share: "Quorvia Test
// Pattern", 480 x 360 with its frame, whose client area is painted in four
// quadrants, red, green, blue and yellow (left to right, top to bottom),
// on WM_PAINT as an ordinary application paints.
//   producer_window_pattern [X Y]
#include <windows.h>

#include <cwchar>

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      const COLORREF colours[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
      for (int i = 0; i < 4; ++i) {
        const RECT quadrant{(i % 2) * client.right / 2, (i / 2) * client.bottom / 2, (i % 2 + 1) * client.right / 2,
                            (i / 2 + 1) * client.bottom / 2};
        HBRUSH brush = CreateSolidBrush(colours[i]);
        FillRect(dc, &quadrant, brush);
        DeleteObject(brush);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int x = argc > 2 ? _wtoi(argv[1]) : 700;
  const int y = argc > 2 ? _wtoi(argv[2]) : 60;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW type{};
  type.lpfnWndProc = &Procedure;
  type.hInstance = instance;
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.lpszClassName = L"QuorviaTestPattern";
  if (RegisterClassW(&type) == 0) return 1;
  if (CreateWindowW(type.lpszClassName, L"Quorvia Test Pattern", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 480, 360,
                    nullptr, nullptr, instance, nullptr) == nullptr) {
    return 1;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
