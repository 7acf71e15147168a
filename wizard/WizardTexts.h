// The texts the wizard shows, where more than one window uses them or they are long.
#pragma once

#include "engine/Install.h"

/// The question of every Cancel before the installation has ended.
inline constexpr const char* CANCEL_QUESTION =
    "Are you sure you wish to cancel the Halvenmoor setup?";
inline constexpr const char* CANCEL_TITLE = "Cancel Setup?";

/// How the Select Paths page's messages name its two paths.
inline constexpr const char* INSTALL_PATH_SUBJECT = "The install path";
inline constexpr const char* CD_PATH_SUBJECT = "The CD path";

/// The two notice lines drawn on the backdrop; the trademark line also ends the welcome text.
inline constexpr const char* TRADEMARK_NOTICE =
    "Halvenmoor and KOV are trademarks of Greywater Interactive, 1996-2003.";
inline constexpr const char* DISCLAIMER_NOTICE =
    "HMInstall is an unofficial utility, not related to Greywater Interactive. "
    "Contact: hminstall@example.org";

/// Paragraphs of the texts are separated by line feed, carriage return, line feed, carriage
/// return, in that order.
inline constexpr const char* PARAGRAPH_BREAK = "\n\r\n\r";

/// The Start page's welcome text.
inline constexpr const char* WELCOME_TEXT =
    "Welcome to the Halvenmoor Installer for Windows. This program will install the game of "
    "Halvenmoor from your CD to the desired location on your computer. This replaces the "
    "original DOS setup program which does not work in the latest versions of Windows."
    "\n\r\n\r"
    "This program is an unofficial utility and is not supported by Greywater Interactive."
    "\n\r\n\r"
    "Halvenmoor and KOV are trademarks of Greywater Interactive, 1996-2003.";

/// The Completed page's first words after a confirmed Cancel; what the cleanup did follows.
inline constexpr const char* CANCELLED_TEXT = "The Halvenmoor installation was cancelled.";

/// The Completed page's two outcomes: the install's own words, and after a failure where to
/// find help.
inline constexpr const char* SUCCESS_TEXT = INSTALL_SUCCESS_TEXT;
inline constexpr const char* SUPPORT_TEXT =
    "For help, please read the README.TXT file that came with this installer, or write to "
    "hminstall@example.org.";
