// <windows.h> for files that also include the layer's own platform/win32.h or platform/system.h:
// the system headers' macros of the same names (TRUE, MAX_PATH, DRIVE_CDROM, MB_OK, ...) are
// taken back, so the layer's constants (which have the system's values) stand in for them.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <process.h>

#undef TRUE
#undef FALSE
#undef MAX_PATH
#undef DRIVE_UNKNOWN
#undef DRIVE_NO_ROOT_DIR
#undef DRIVE_REMOVABLE
#undef DRIVE_FIXED
#undef DRIVE_REMOTE
#undef DRIVE_CDROM
#undef DRIVE_RAMDISK
#undef STILL_ACTIVE
#undef CSIDL_DESKTOP
#undef CSIDL_PROGRAMS
#undef INVALID_FILE_ATTRIBUTES
#undef FILE_ATTRIBUTE_READONLY
#undef FILE_ATTRIBUTE_DIRECTORY
#undef FILE_ATTRIBUTE_NORMAL
#undef FILE_ATTRIBUTE_REPARSE_POINT
#undef FORMAT_MESSAGE_IGNORE_INSERTS
#undef FORMAT_MESSAGE_FROM_SYSTEM
#undef LANG_USER_DEFAULT
#undef MB_OK
#undef MB_OKCANCEL
#undef MB_YESNOCANCEL
#undef MB_YESNO
#undef MB_ICONERROR
#undef MB_ICONQUESTION
#undef MB_ICONWARNING
#undef MB_ICONINFORMATION
#undef MB_TASKMODAL
#undef MB_TYPEMASK
#undef MB_ICONMASK
#undef IDOK
#undef IDCANCEL
#undef IDYES
#undef IDNO
#undef P_NOWAIT
#undef MessageBox
#undef FormatMessage
#undef GetDriveType
#undef CopyFile
#undef ReplaceFile
#undef GetFileAttributes
#undef GetDiskFreeSpaceEx
#undef GetModuleFileName
#undef SHGetSpecialFolderPath
