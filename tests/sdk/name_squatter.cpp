// Another process that takes one of the camera's names first, as any
// process of any user may: `name_squatter KIND NAME READY` creates an
// event of that name ("event"), or a mutex whose descriptor has an empty
// DACL, which no one may open ("closed-mutex", as another account's object
// is to this one), then sets the event READY and keeps the object until it
// is ended, or (with a fourth argument) for that many seconds. READY is
// created when the caller has not made it.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) return 2;
  HANDLE object = nullptr;
  if (std::wcscmp(argv[1], L"event") == 0) {
    object = CreateEventW(nullptr, TRUE, FALSE, argv[2]);
  } else if (std::wcscmp(argv[1], L"closed-mutex") == 0) {
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ACL empty;
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    object = CreateMutexW(&attributes, FALSE, argv[2]);
  }
  if (object == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, argv[3]);
  if (ready == nullptr || !SetEvent(ready)) return 1;
  Sleep(argc == 5 ? DWORD(std::wcstoul(argv[4], nullptr, 10)) * 1000 : INFINITE);
  return 0;
}
