// Resource numbers shared by the resource script and the window code.
#pragma once

#define IDI_QUORVIA_PRODUCER 1
