/*
 * Sending frames to Quorvia Camera.
 *
 * Open a camera with the size, pixel format and rate of your frames, send
 * each frame, and close it when you are done; every application that opens
 * "Quorvia Camera" then shows your frames, converted and scaled into
 * whatever format and size it streams. Plain C, callable from any language
 * that can call a C function in a DLL: every function uses the C calling
 * convention (cdecl) and is exported under exactly the name below.
 *
 *     quorvia_camera* camera = NULL;
 *     int error = quorvia_camera_open(1280, 720, QUORVIA_YUY2, 30.0, &camera);
 *     if (error != 0) { puts(quorvia_error_text(error)); return 1; }
 *     for (;;) {
 *         render(frame);                               // 1280 * 720 * 2 bytes
 *         quorvia_camera_send(camera, frame, sizeof frame);
 *         quorvia_camera_sleep_until_next_frame(camera);
 *     }
 *     quorvia_camera_close(camera);
 *
 * Threads: a camera object belongs to one thread at a time. Each camera
 * number may be open once in a process at a time, and has one producer on
 * the machine: while one process has it open (until it closes the camera
 * or ends), another's open fails with QUORVIA_ERROR_CAMERA_TAKEN and leaves
 * the first one's frames alone.
 */
#ifndef QUORVIA_PRODUCER_H
#define QUORVIA_PRODUCER_H

#include <stddef.h>

/* Linking: with the DLL, nothing to define. With the static library
 * libQuorviaProducer.a, define QUORVIA_PRODUCER_STATIC before including this
 * header (otherwise the calls look for the DLL's imports and the link fails
 * with "undefined reference to __imp_quorvia_camera_open"), and link the C++
 * runtime the library is written in:
 *
 *     gcc -DQUORVIA_PRODUCER_STATIC -I SDK/include my_producer.c SDK/lib/libQuorviaProducer.a
 *         -static -lstdc++ -o my_producer.exe
 *
 * CMake's QuorviaProducer::Static target does both. */
#if defined(QUORVIA_PRODUCER_STATIC)
#define QUORVIA_API
#elif defined(QUORVIA_PRODUCER_BUILDING)
#define QUORVIA_API __declspec(dllexport)
#else
#define QUORVIA_API __declspec(dllimport)
#endif
#define QUORVIA_CALL __cdecl

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quorvia_camera quorvia_camera;

/* The camera's pixel formats; the numbers are the protocol's format codes.
 * Uncompressed frames are laid out as DirectShow lays out these formats:
 * YUY2 and UYVY packed 4:2:2 (even width); NV12 and IYUV planar 4:2:0 (even
 * width and height); RGB24 and RGB32 rows of B G R (X), each row padded to
 * 4 bytes, stored bottom-up (top-down for a negative height). MJPG and H264 frames are the bytes of one
 * compressed frame; an H264 access unit in Annex B form (start codes) or with a 4-byte big-endian length
 * before each NAL unit, so that the camera can tell which hold an IDR picture. */
enum quorvia_format {
  QUORVIA_YUY2 = 0,
  QUORVIA_RGB32 = 1,
  QUORVIA_RGB24 = 2,
  QUORVIA_UYVY = 3,
  QUORVIA_NV12 = 4,
  QUORVIA_IYUV = 5,
  QUORVIA_MJPG = 7,
  QUORVIA_H264 = 8
};

/* What the functions return: 0 on success, one of these on failure. */
enum quorvia_error {
  QUORVIA_OK = 0,
  QUORVIA_ERROR_NULL_POINTER = -1,     /* a pointer argument was null */
  QUORVIA_ERROR_BAD_SIZE = -2,         /* a side 0, negative (but an RGB height), odd where even is needed, too large */
  QUORVIA_ERROR_BAD_FORMAT = -3,       /* not one of enum quorvia_format */
  QUORVIA_ERROR_BAD_RATE = -4,         /* fps not 0 and not 1 to 100, or not a number */
  QUORVIA_ERROR_FRAME_SIZE = -5,       /* the byte count does not match the format and size */
  QUORVIA_ERROR_ALREADY_OPEN = -6,     /* this camera is open in this process already */
  QUORVIA_ERROR_NO_REGION = -7,        /* the shared frame region could not be made */
  QUORVIA_ERROR_REGION_TOO_SMALL = -8, /* a client holds an older, smaller region: the frame was not sent */
  QUORVIA_ERROR_BUSY = -9,             /* the frame mutex was held for over a second: the frame was not sent */
  QUORVIA_ERROR_OUT_OF_MEMORY = -10,
  QUORVIA_ERROR_BAD_CAMERA = -11,      /* the camera number is not 1 to QUORVIA_LAST_CAMERA */
  QUORVIA_ERROR_CAMERA_TAKEN = -12,    /* another process's producer is sending to this camera */
  /* One of the camera's names in the global namespace is held by an object
   * someone else made first (any process of any user may): of another kind
   * (..._OTHER_KIND), or one this account may not open (..._DENIED: another
   * account's). The text names the object and says what to do. */
  QUORVIA_ERROR_LOCK_NAME_OTHER_KIND = -13,    /* the producer lock's name: nothing was sent */
  QUORVIA_ERROR_LOCK_NAME_DENIED = -14,        /* the producer lock's name: nothing was sent */
  QUORVIA_ERROR_MUTEX_NAME_OTHER_KIND = -15,   /* the frame mutex's name: the frame was not sent */
  QUORVIA_ERROR_MUTEX_NAME_DENIED = -16,       /* the frame mutex's name: the frame was not sent */
  QUORVIA_ERROR_CAPTURE_NAME_OTHER_KIND = -17, /* the capture flag's mutex (from quorvia_camera_in_use) */
  QUORVIA_ERROR_CAPTURE_NAME_DENIED = -18,     /* the capture flag's mutex (from quorvia_camera_in_use) */
  QUORVIA_ERROR_NOTHING_TO_REPEAT = -19        /* quorvia_camera_send_repeat: send the frame itself */
};

/* Cameras are numbered 1 to this; which of them clients see is set when
 * the camera is registered (see the README). */
#define QUORVIA_LAST_CAMERA 8

/* The largest frame any camera can send: 3840 x 2160 RGB32. */
#define QUORVIA_LARGEST_FRAME_BYTES (3840u * 2160u * 4u)

/* Opens the camera for frames of this size and format, sent `fps` times a
 * second: 1 to 100, or 0 for frames that go as they come (the camera then
 * streams at its own rate). Sides are 1 to 16384 and the frame at most
 * QUORVIA_LARGEST_FRAME_BYTES. A negative height (-16384 to -1) is taken
 * for RGB24 and RGB32 only and means the rows are stored top-down, as
 * ffmpeg's bgr24 and bgra are (still padded to 4 bytes for RGB24). On
 * success *out holds the camera; on failure it is set to NULL.
 * QUORVIA_ERROR_CAMERA_TAKEN: another producer, in any session, has this
 * camera open; it stays the camera's until it closes it or ends.
 * QUORVIA_ERROR_LOCK_NAME_* and QUORVIA_ERROR_MUTEX_NAME_*: the camera's
 * producer lock or frame mutex is squatted (see enum quorvia_error). */
QUORVIA_API int QUORVIA_CALL quorvia_camera_open(int width, int height, enum quorvia_format format, double fps,
                                                 quorvia_camera** out);

/* The same for camera `number` (1 to QUORVIA_LAST_CAMERA); camera 1 is the
 * one quorvia_camera_open opens. Each camera has its own frames and its
 * own in-use flag, so one process may feed several cameras at once, one
 * open camera object per number. */
QUORVIA_API int QUORVIA_CALL quorvia_camera_open_number(int number, int width, int height,
                                                        enum quorvia_format format, double fps,
                                                        quorvia_camera** out);

/* Sends one frame: `bytes` must be exactly the frame's size for an
 * uncompressed format, and at most QUORVIA_LARGEST_FRAME_BYTES for a
 * compressed one. Holds the frame mutex only for the copy. */
QUORVIA_API int QUORVIA_CALL quorvia_camera_send(quorvia_camera* camera, const void* frame, size_t bytes);

/* Sends the frame sent last once more, for a picture that has not changed
 * (a still picture, a screen at rest): nothing is copied and the frame's
 * number stays as it is, which tells the camera it is the same picture, so
 * its clients go on showing it at their own rate from what they hold,
 * converting nothing again (a client's rate never depended on yours; MJPG
 * and H264 clients get no new sample, as for any frame already delivered).
 * Costs no more than a look at the camera's region. Returns
 * QUORVIA_ERROR_NOTHING_TO_REPEAT when there is no such frame: none sent
 * since the camera was opened or its format changed, the last send could
 * not write its frame, or the region no longer holds it (a client marked
 * "no frame" there on finding the frame mutex abandoned); then send the
 * frame itself. */
QUORVIA_API int QUORVIA_CALL quorvia_camera_send_repeat(quorvia_camera* camera);

/* 1 while a client is capturing (it took a frame or asked for the formats
 * within about the last second and a half), 0 when not, below 0 on error
 * (QUORVIA_ERROR_CAPTURE_NAME_*: the flag cannot be read, since its mutex's
 * name is squatted). Clients are DirectShow applications, which raise the
 * camera's capture flag, and Media Foundation applications, whose source
 * (in the Frame Server's session) stamps the time it last read where every
 * session sees it; such a source counts for about two and a half seconds
 * after its last read. Takes and clears the capture flag and remembers when
 * it last saw a client: it changes the camera.
 *
 * While a camera is open, a thread of the SDK's own looks about once a
 * second for a Media Foundation source that has started reading, and hands
 * it the frame sent last, so that a picture sent once reaches a source
 * that starts later. */
QUORVIA_API int QUORVIA_CALL quorvia_camera_in_use(quorvia_camera* camera);

/* Sleeps until the next frame is due at the camera's rate: by deadline, so
 * that the rate does not drift, and without a burst after a stall. Returns
 * at once for fps 0. */
QUORVIA_API void QUORVIA_CALL quorvia_camera_sleep_until_next_frame(quorvia_camera* camera);

/* Changes the size, format and rate of the frames sent from now on, as
 * quorvia_camera_open takes them, while the camera stays open: its producer
 * lock is kept (no other producer can take the camera meanwhile) and its
 * clients never see "no frame"; they get the next frame sent in the new
 * size, converted to the mode they stream, as from a producer that changed
 * size. On an error the camera is unchanged. */
QUORVIA_API int QUORVIA_CALL quorvia_camera_change_format(quorvia_camera* camera, int width, int height,
                                                          enum quorvia_format format, double fps);

/* Tells clients there is no frame (they show the camera's placeholder)
 * while the camera stays open: it stays the producer's, and
 * quorvia_camera_in_use still sees its clients. The next frame sent ends
 * it. For a source that has nothing to show for a while. */
QUORVIA_API int QUORVIA_CALL quorvia_camera_send_no_frame(quorvia_camera* camera);

/* Tells clients there is no frame (they show the camera's placeholder) and
 * frees the camera. NULL is ignored. */
QUORVIA_API void QUORVIA_CALL quorvia_camera_close(quorvia_camera* camera);

/* One line of English for a code from the functions above. */
QUORVIA_API const char* QUORVIA_CALL quorvia_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIA_PRODUCER_H */
