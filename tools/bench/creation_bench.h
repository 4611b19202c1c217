// What creating a camera filter after the first costs in one process, as
// call apps pay it for every device list, and its parts: the camera's
// identity, the owner's picture (the registry's path, the file's lookup
// and its decoding), the built-in notice, the first read of the
// producer's header and the filter's own objects.
#pragma once

void PrintCreationRows();
