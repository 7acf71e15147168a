// The window layer in one include: application, dialogs, controls, drawing, folder browser.
#pragma once

#include "platform/ui/App.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WinTypes.h"
#include "platform/ui/Window.h"
