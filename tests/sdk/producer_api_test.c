/*
 * The producer SDK as a C program sees it: compiled as C, linked against
 * the DLL (or, with QUORVIA_PRODUCER_STATIC, the static library), in each
 * architecture. Every error code; every format written as the protocol
 * lays it out; the rate and a top-down RGB height in the header; an
 * existing smaller region; a process that exits without closing, or while
 * another thread opens the camera; and, with the camera registered
 * and the probe tool as the client, a frame arriving byte for byte, the
 * in-use answer while the client captures, and the placeholder after close.
 *
 * Run with --errors-only to skip the parts that need a client (and the
 * pacing figure).
 */
#include <windows.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "quorvia/producer.h"

static int failures = 0, checks = 0;

#define CHECK(condition)                                                  \
  do {                                                                    \
    ++checks;                                                             \
    if (!(condition)) {                                                   \
      ++failures;                                                         \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
    }                                                                     \
  } while (0)

#define CHECK_CODE(expected, call)                                                             \
  do {                                                                                         \
    const int got_ = (call);                                                                   \
    ++checks;                                                                                  \
    if (got_ != (expected)) {                                                                  \
      ++failures;                                                                              \
      fprintf(stderr, "%s:%d: %s gave %d (%s), wanted %d\n", __FILE__, __LINE__, #call, got_, \
              quorvia_error_text(got_), (int)(expected));                                      \
    }                                                                                          \
  } while (0)

/* The frame region as a client reads it: header fields and frame bytes. */
typedef struct {
  int32_t frameInterval, width, height, dataLength, formatCode;
  uint8_t first, last;
} RegionSeen;

static int ReadRegion(RegionSeen* seen) {
  HANDLE region = OpenFileMappingW(FILE_MAP_READ, FALSE, L"VellomarVCam");
  if (region == NULL) return 0;
  HANDLE mutex = CreateMutexW(NULL, FALSE, L"Global\\VellomarVCammutex");
  WaitForSingleObject(mutex, 1000);
  const uint8_t* view = (const uint8_t*)MapViewOfFile(region, FILE_MAP_READ, 0, 0, 0);
  int32_t header[7];
  memcpy(header, view, sizeof header);
  seen->frameInterval = header[2];
  seen->width = header[3];
  seen->height = header[4];
  seen->dataLength = header[5];
  seen->formatCode = header[6];
  if (header[5] > 0) {
    seen->first = view[28];
    seen->last = view[28 + header[5] - 1];
  }
  UnmapViewOfFile(view);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  CloseHandle(region);
  return 1;
}

static size_t FrameBytes(enum quorvia_format format, int width, int height) {
  if (height < 0) height = -height; /* top-down RGB: as many rows */
  switch (format) {
    case QUORVIA_YUY2: case QUORVIA_UYVY: return (size_t)width * height * 2;
    case QUORVIA_NV12: case QUORVIA_IYUV: return (size_t)width * height * 3 / 2;
    case QUORVIA_RGB24: return (size_t)((width * 3 + 3) / 4 * 4) * height;
    case QUORVIA_RGB32: return (size_t)width * height * 4;
    default: return 1000; /* compressed: any count will do */
  }
}

static uint8_t* PatternFrame(size_t bytes, unsigned seed) {
  uint8_t* frame = (uint8_t*)malloc(bytes);
  for (size_t i = 0; i < bytes; ++i) frame[i] = (uint8_t)(i * 131u + (i >> 8) * 7u + seed);
  return frame;
}

static void TestErrorCodes(void) {
  quorvia_camera* camera = (quorvia_camera*)1;
  CHECK_CODE(QUORVIA_ERROR_NULL_POINTER, quorvia_camera_open(640, 480, QUORVIA_YUY2, 30, NULL));
  CHECK_CODE(QUORVIA_ERROR_BAD_FORMAT, quorvia_camera_open(640, 480, (enum quorvia_format)6, 30, &camera));
  CHECK(camera == NULL);
  CHECK_CODE(QUORVIA_ERROR_BAD_FORMAT, quorvia_camera_open(640, 480, (enum quorvia_format)99, 30, &camera));
  {
    /* A negative height means top-down rows, which only RGB has. */
    const int sizes[][3] = {{0, 480, QUORVIA_YUY2},     {640, 0, QUORVIA_YUY2},      {-640, 480, QUORVIA_RGB32},
                            {640, -480, QUORVIA_YUY2},  {640, -480, QUORVIA_NV12},   {640, -480, QUORVIA_MJPG},
                            {16385, 2, QUORVIA_RGB32},  {64, -16385, QUORVIA_RGB24}, {641, 480, QUORVIA_YUY2},
                            {640, 481, QUORVIA_NV12},   {3841, 2160, QUORVIA_RGB32}, {3840, -2161, QUORVIA_RGB32}};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
      CHECK_CODE(QUORVIA_ERROR_BAD_SIZE,
                 quorvia_camera_open(sizes[i][0], sizes[i][1], (enum quorvia_format)sizes[i][2], 30, &camera));
    }
  }
  {
    /* Rates that would pace nothing: an interval that overflows or rounds
     * to 0, or one the camera does not take as a rate. */
    const double rates[] = {-1, -INFINITY, INFINITY, NAN, 1e-300, 0.5, 0.999, 100.001, 1000, 3e7, 1e300};
    for (size_t i = 0; i < sizeof rates / sizeof rates[0]; ++i) {
      camera = (quorvia_camera*)1;
      CHECK_CODE(QUORVIA_ERROR_BAD_RATE, quorvia_camera_open(640, 480, QUORVIA_YUY2, rates[i], &camera));
      CHECK(camera == NULL);
    }
  }

  CHECK_CODE(QUORVIA_OK, quorvia_camera_open(64, 48, QUORVIA_YUY2, 0, &camera));
  CHECK(camera != NULL);
  quorvia_camera* second = NULL;
  CHECK_CODE(QUORVIA_ERROR_ALREADY_OPEN, quorvia_camera_open(64, 48, QUORVIA_YUY2, 0, &second));
  uint8_t* frame = PatternFrame(64 * 48 * 2, 1);
  CHECK_CODE(QUORVIA_ERROR_NULL_POINTER, quorvia_camera_send(NULL, frame, 64 * 48 * 2));
  CHECK_CODE(QUORVIA_ERROR_NULL_POINTER, quorvia_camera_send(camera, NULL, 64 * 48 * 2));
  CHECK_CODE(QUORVIA_ERROR_FRAME_SIZE, quorvia_camera_send(camera, frame, 64 * 48 * 2 - 1));
  CHECK_CODE(QUORVIA_ERROR_FRAME_SIZE, quorvia_camera_send(camera, frame, 0));
  CHECK_CODE(QUORVIA_OK, quorvia_camera_send(camera, frame, 64 * 48 * 2));
  {
    /* in_use takes and clears the capture flag: it changes the camera, and
     * its pointer says so (a const one would not convert here). */
    int(QUORVIA_CALL * const inUse)(quorvia_camera*) = quorvia_camera_in_use;
    CHECK(inUse(NULL) < 0);
  }
  quorvia_camera_sleep_until_next_frame(NULL);
  quorvia_camera_sleep_until_next_frame(camera); /* fps 0: at once */
  quorvia_camera_close(camera);
  quorvia_camera_close(NULL);
  free(frame);

  /* One clear, distinct line per code. */
  for (int code = 0; code >= QUORVIA_ERROR_NOTHING_TO_REPEAT; --code) {
    const char* text = quorvia_error_text(code);
    CHECK(text != NULL && strlen(text) > 5 && text[strlen(text) - 1] == '.');
    for (int other = code - 1; other >= QUORVIA_ERROR_NOTHING_TO_REPEAT; --other) {
      CHECK(strcmp(text, quorvia_error_text(other)) != 0);
    }
  }
  CHECK(strcmp(quorvia_error_text(-1000), "Unknown error code.") == 0);
}

static void TestEveryFormatIsWrittenAsTheProtocolSays(void) {
  const enum quorvia_format formats[] = {QUORVIA_YUY2, QUORVIA_RGB32, QUORVIA_RGB24, QUORVIA_UYVY,
                                         QUORVIA_NV12, QUORVIA_IYUV,  QUORVIA_MJPG,  QUORVIA_H264};
  for (size_t i = 0; i < sizeof formats / sizeof formats[0]; ++i) {
    quorvia_camera* camera = NULL;
    CHECK_CODE(QUORVIA_OK, quorvia_camera_open(66, 48, formats[i], 30, &camera));
    if (camera == NULL) continue;
    const size_t bytes = FrameBytes(formats[i], 66, 48);
    uint8_t* frame = PatternFrame(bytes, (unsigned)i);
    CHECK_CODE(QUORVIA_OK, quorvia_camera_send(camera, frame, bytes));
    RegionSeen seen;
    memset(&seen, 0, sizeof seen);
    CHECK(ReadRegion(&seen));
    CHECK(seen.width == 66 && seen.height == 48 && seen.formatCode == (int32_t)formats[i]);
    CHECK(seen.dataLength == (int32_t)bytes);
    CHECK(seen.first == frame[0] && seen.last == frame[bytes - 1]);
    /* As a client does, keep the region past the producer's close. */
    HANDLE client = OpenFileMappingW(FILE_MAP_READ, FALSE, L"VellomarVCam");
    quorvia_camera_close(camera);
    CHECK(ReadRegion(&seen));
    CHECK(seen.dataLength == 0);
    CloseHandle(client);
    free(frame);
  }
}

/* The rate reaches the header as the interval the camera paces by, and a
 * negative RGB height (top-down rows) reaches it as it was given. */
static void TestRateAndOrientationReachTheHeader(void) {
  const struct {
    double fps;
    int32_t interval;
  } rates[] = {{0, 0}, {1, 10000000}, {29.97, 333667}, {30, 333333}, {100, 100000}};
  for (size_t i = 0; i < sizeof rates / sizeof rates[0]; ++i) {
    quorvia_camera* camera = NULL;
    CHECK_CODE(QUORVIA_OK, quorvia_camera_open(64, 48, QUORVIA_YUY2, rates[i].fps, &camera));
    if (camera == NULL) continue;
    uint8_t* frame = PatternFrame(64 * 48 * 2, 4);
    CHECK_CODE(QUORVIA_OK, quorvia_camera_send(camera, frame, 64 * 48 * 2));
    RegionSeen seen;
    memset(&seen, 0, sizeof seen);
    CHECK(ReadRegion(&seen) && seen.frameInterval == rates[i].interval);
    quorvia_camera_close(camera);
    free(frame);
  }

  const enum quorvia_format rgb[] = {QUORVIA_RGB24, QUORVIA_RGB32};
  for (size_t i = 0; i < sizeof rgb / sizeof rgb[0]; ++i) {
    quorvia_camera* camera = NULL;
    CHECK_CODE(QUORVIA_OK, quorvia_camera_open(322, -240, rgb[i], 30, &camera));
    if (camera == NULL) continue;
    const size_t bytes = FrameBytes(rgb[i], 322, -240);
    uint8_t* frame = PatternFrame(bytes, 6);
    CHECK_CODE(QUORVIA_ERROR_FRAME_SIZE, quorvia_camera_send(camera, frame, bytes - 1));
    CHECK_CODE(QUORVIA_OK, quorvia_camera_send(camera, frame, bytes));
    RegionSeen seen;
    memset(&seen, 0, sizeof seen);
    CHECK(ReadRegion(&seen));
    CHECK(seen.width == 322 && seen.height == -240 && seen.formatCode == (int32_t)rgb[i]);
    CHECK(seen.dataLength == (int32_t)bytes && seen.first == frame[0] && seen.last == frame[bytes - 1]);
    quorvia_camera_close(camera);
    free(frame);
  }
}

static void TestAnExistingSmallerRegion(void) {
  /* A client still holds the region a producer of small frames made. */
  HANDLE held = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 1028, L"VellomarVCam");
  CHECK(held != NULL);
  quorvia_camera* camera = NULL;
  CHECK_CODE(QUORVIA_OK, quorvia_camera_open(1280, 720, QUORVIA_RGB32, 30, &camera));
  uint8_t* frame = PatternFrame(1280 * 720 * 4, 3);
  CHECK_CODE(QUORVIA_ERROR_REGION_TOO_SMALL, quorvia_camera_send(camera, frame, 1280 * 720 * 4));
  RegionSeen seen;
  memset(&seen, 0, sizeof seen);
  CHECK(ReadRegion(&seen));
  CHECK(seen.dataLength == 0); /* no half frame: clients show the placeholder */
  quorvia_camera_close(camera);
  free(frame);
  CloseHandle(held);
}

static void TestPacing(void) {
  quorvia_camera* camera = NULL;
  CHECK_CODE(QUORVIA_OK, quorvia_camera_open(64, 48, QUORVIA_YUY2, 50, &camera));
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  quorvia_camera_sleep_until_next_frame(camera);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < 25; ++i) quorvia_camera_sleep_until_next_frame(camera);
  QueryPerformanceCounter(&end);
  const double seconds = (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
  printf("[ figures ] 25 frames at 50 a second took %.3f s (0.500 stated)\n", seconds);
  CHECK(seconds > 0.45 && seconds < 0.75);
  quorvia_camera_close(camera);
}

/* The folder of this executable, with a trailing backslash. */
static void Folder(wchar_t* path, size_t size) {
  GetModuleFileNameW(NULL, path, (DWORD)size);
  wchar_t* slash = wcsrchr(path, L'\\');
  if (slash != NULL) slash[1] = L'\0';
}

static HANDLE Start(const wchar_t* commandLine) {
  wchar_t line[2048];
  wcsncpy(line, commandLine, 2047);
  line[2047] = L'\0';
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return NULL;
  CloseHandle(process.hThread);
  return process.hProcess;
}

static DWORD Run(const wchar_t* commandLine) {
  HANDLE process = Start(commandLine);
  if (process == NULL) return 0xFFFFFFFF;
  WaitForSingleObject(process, 60000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

static size_t ReadFile_(const wchar_t* path, uint8_t** bytes) {
  FILE* file = _wfopen(path, L"rb");
  if (file == NULL) return 0;
  fseek(file, 0, SEEK_END);
  const long size = ftell(file);
  fseek(file, 0, SEEK_SET);
  *bytes = (uint8_t*)malloc((size_t)size);
  const size_t read = fread(*bytes, 1, (size_t)size, file);
  fclose(file);
  return read;
}

/* The child's part: a frame sent, then an exit without closing. */
static int SendAndExit(void) {
  quorvia_camera* camera = NULL;
  if (quorvia_camera_open(64, 48, QUORVIA_RGB32, 0, &camera) != QUORVIA_OK) return 2;
  uint8_t* frame = PatternFrame(64 * 48 * 4, 5);
  if (quorvia_camera_send(camera, frame, 64 * 48 * 4) != QUORVIA_OK) return 3;
  Sleep(800);
  return 0; /* no close: the library's exit handling withdraws the frame */
}

static void TestAProcessThatExitsWithoutClosingLeavesNoFrame(void) {
  /* The client's handle, made first so that it outlives the child. */
  HANDLE client = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0,
                                     28 + QUORVIA_LARGEST_FRAME_BYTES, L"VellomarVCam");
  wchar_t self[MAX_PATH], line[2048];
  GetModuleFileNameW(NULL, self, MAX_PATH);
  swprintf(line, 2048, L"\"%ls\" --send-and-exit", self);
  HANDLE child = Start(line);
  CHECK(child != NULL);
  int sawFrame = 0;
  RegionSeen seen;
  while (WaitForSingleObject(child, 20) == WAIT_TIMEOUT) {
    memset(&seen, 0, sizeof seen);
    if (ReadRegion(&seen) && seen.dataLength == 64 * 48 * 4) sawFrame = 1;
  }
  DWORD code = 1;
  GetExitCodeProcess(child, &code);
  CloseHandle(child);
  CHECK(code == 0);
  CHECK(sawFrame);
  memset(&seen, 0, sizeof seen);
  CHECK(ReadRegion(&seen));
  CHECK(seen.dataLength == 0);
  CloseHandle(client);
}

/* The child's part: a thread opens the camera while the process ends. */
static DWORD WINAPI OpenCamera(void* unused) {
  (void)unused;
  quorvia_camera* camera = NULL;
  quorvia_camera_open(64, 48, QUORVIA_RGB32, 0, &camera);
  return 0;
}

static int ExitDuringOpen(void) {
  HANDLE opener = CreateThread(NULL, 0, OpenCamera, NULL, 0, NULL);
  Sleep(300);
  (void)opener;
  return 0; /* the library's exit handling runs while the open is under way */
}

static void TestAProcessThatEndsDuringAnotherThreadsOpen(void) {
  /* Open waits for the capture flag's mutex, held here, after it has taken
   * the process's one camera place: the child ends in that moment. */
  HANDLE flagMutex = CreateMutexW(NULL, FALSE, L"Global\\VellomarVCamCapture");
  CHECK(flagMutex != NULL && WaitForSingleObject(flagMutex, 5000) == WAIT_OBJECT_0);
  wchar_t self[MAX_PATH], line[2048];
  GetModuleFileNameW(NULL, self, MAX_PATH);
  swprintf(line, 2048, L"\"%ls\" --exit-during-open", self);
  HANDLE child = Start(line);
  CHECK(child != NULL);
  CHECK(WaitForSingleObject(child, 20000) == WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(child, &code);
  CloseHandle(child);
  CHECK_CODE(0, (int)code);
  ReleaseMutex(flagMutex);
  CloseHandle(flagMutex);
}

static void TestThroughTheCamera(void) {
  wchar_t folder[MAX_PATH], line[2048], path[MAX_PATH];
  Folder(folder, MAX_PATH);
  swprintf(line, 2048, L"regsvr32.exe /s \"%lsZelkoraVirtualCameraFilter.dll\"", folder);
  CHECK(Run(line) == 0);

  const size_t bytes = 320 * 240 * 2;
  uint8_t* frame = PatternFrame(bytes, 9);
  quorvia_camera* camera = NULL;
  CHECK_CODE(QUORVIA_OK, quorvia_camera_open(320, 240, QUORVIA_YUY2, 30, &camera));
  CHECK_CODE(QUORVIA_OK, quorvia_camera_send(camera, frame, bytes));
  Sleep(1600);
  CHECK(quorvia_camera_in_use(camera) == 0); /* no client yet */

  swprintf(line, 2048, L"\"%lsprobe.exe\" capture --raw --frames 40 --out \"%lssdk-capture\"", folder, folder);
  HANDLE probe = Start(line);
  CHECK(probe != NULL);
  int seenInUse = 0;
  while (WaitForSingleObject(probe, 0) == WAIT_TIMEOUT) {
    CHECK_CODE(QUORVIA_OK, quorvia_camera_send(camera, frame, bytes));
    if (quorvia_camera_in_use(camera) == 1) seenInUse = 1;
    quorvia_camera_sleep_until_next_frame(camera);
  }
  DWORD probeExit = 1;
  GetExitCodeProcess(probe, &probeExit);
  CloseHandle(probe);
  CHECK(probeExit == 0);
  CHECK(seenInUse);

  uint8_t* captured = NULL;
  swprintf(path, MAX_PATH, L"%lssdk-capture-039.raw", folder);
  const size_t capturedBytes = ReadFile_(path, &captured);
  CHECK(capturedBytes >= bytes && captured != NULL && memcmp(captured, frame, bytes) == 0);
  free(captured);

  quorvia_camera_close(camera);
  swprintf(line, 2048, L"\"%lsprobe.exe\" capture --raw --frames 1 --out \"%lssdk-after\"", folder, folder);
  CHECK(Run(line) == 0);
  captured = NULL;
  swprintf(path, MAX_PATH, L"%lssdk-after-000.raw", folder);
  CHECK(ReadFile_(path, &captured) == 1280 * 720 * 4); /* the placeholder's 1280 x 720 RGB32 */
  free(captured);
  free(frame);

  swprintf(line, 2048, L"regsvr32.exe /u /s \"%lsZelkoraVirtualCameraFilter.dll\"", folder);
  Run(line);
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--send-and-exit") == 0) return SendAndExit();
  if (argc > 1 && strcmp(argv[1], "--exit-during-open") == 0) return ExitDuringOpen();
  const int errorsOnly = argc > 1 && strcmp(argv[1], "--errors-only") == 0;
  TestErrorCodes();
  TestEveryFormatIsWrittenAsTheProtocolSays();
  TestRateAndOrientationReachTheHeader();
  TestAnExistingSmallerRegion();
  TestAProcessThatExitsWithoutClosingLeavesNoFrame();
  TestAProcessThatEndsDuringAnotherThreadsOpen();
  if (!errorsOnly) {
    TestPacing();
    TestThroughTheCamera();
  }
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
