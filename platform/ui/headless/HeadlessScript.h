// A user for the headless backend written as text: what to click and how to answer the boxes.
#pragma once

#include "platform/ui/headless/HeadlessBackend.h"

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace ui {

/// A name a script gives a control: the program's own buttons, handed to the player as data.
struct tcScriptControlName {
    std::string_view name; ///< one word, as a script writes it
    int id;                ///< the control identifier it stands for
};

/// Loads a script into the backend: actions separated by newlines or ';', each run as one idle
/// step (when the program waits for input), in order; rules and results apply from the start.
///
///   click <control>        clicks the control on the newest visible dialog that has it
///   key enter | key escape a key on the newest visible dialog; Enter presses the push
///                          button a click left the focus on, else the default button
///   close                  the close box of the newest visible dialog
///   type <control> <text>  replaces an edit box's text (the rest of the action; no ';')
///   answer <caption>=yes|no|ok   every box with that caption gets that answer
///   browse <path>          the next folder browser answers this folder (or file, as a
///                          browser that includes files may)
///   browse cancel          the next folder browser is cancelled
///   quit                   a quit request
///
/// A control is a number, ok or cancel (IDOK and IDCANCEL, the dialog manager's own), or a name
/// of controls (which may also rename ok and cancel). Blank actions and actions
/// starting with '#' are skipped. Boxes no rule answers take their default button. With trace
/// not null, every box is written there as "box: <caption>: <text> -> <answer>". False, with
/// the action in error, for an action it does not know; nothing is loaded then.
bool LoadHeadlessScript(tcHeadlessBackend& backend, std::string_view script, std::string& error,
                        std::FILE* trace = nullptr,
                        std::span<const tcScriptControlName> controls = {});

} // namespace ui
