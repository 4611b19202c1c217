/* Opens the camera, sends one black frame, closes it. */
#include <stdio.h>
#include <string.h>

#include <quorvia/producer.h>

int main(void) {
  static unsigned char frame[64 * 48 * 4];
  quorvia_camera* camera = NULL;
  int error = quorvia_camera_open(64, 48, QUORVIA_RGB32, 30.0, &camera);
  if (error == 0) error = quorvia_camera_send(camera, frame, sizeof frame);
  quorvia_camera_close(camera);
  printf("%s\n", quorvia_error_text(error));
  return error == 0 ? 0 : 1;
}
