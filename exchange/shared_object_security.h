// Who may use the named objects the camera's producers and clients create
// for one another: a camera's frame region, its mutex and its wake events,
// and its capture flag's region and mutex. Whichever process makes one
// first (the producer, or a client that looks before any producer sends)
// gives it a protected DACL with every right to its user, to SYSTEM and to
// administrators, and nothing to anyone else: the same user's processes,
// elevated or not, share the objects whichever of them made them (the
// default descriptor of an elevated process leaves its user's other
// processes only reading), and no other account may open them. The capture
// mutex alone is global and taken by every session's clients, the Frame
// Server's source among them, so interactive users may also wait for it
// and release it, and a source that made it first does not lock the
// producer out of the flag. The label is left as it was (medium).
//
// Older producers and clients make these objects with the default
// descriptor, which gives the user every right too, and open them asking
// for every right, which the user has here: they keep working.
//
// Threads: any. Each descriptor is built once and kept for the process's
// life (never freed: a thread may still be creating an object at exit).
#pragma once

#include <windows.h>

#include <string>

// What this code asks for when it opens one of the camera's mutexes or
// events, and so all an interactive user of another account gets on the
// capture mutex: to wait for it and release (or set) it.
inline constexpr DWORD kSharedMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;
inline constexpr DWORD kSharedEventAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;

// For a camera's frame region, frame mutex, wake events and capture flag
// region. Null when the descriptor could not be built: the object then gets
// the default descriptor, as before.
SECURITY_ATTRIBUTES* CameraObjectAttributes();
// For a camera's capture mutex; null as above.
SECURITY_ATTRIBUTES* CaptureMutexAttributes();

// The descriptor's text for objects `creator` (a SID as SDDL writes it)
// makes, with `interactiveAccess` for interactive users besides (0: none).
std::wstring CameraObjectSddl(const std::wstring& creator, DWORD interactiveAccess);

