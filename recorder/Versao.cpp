// The program's version information, read back through GetFileInfo.
#include "common/U_Funcoes.h"

// Key and value pairs, each ended by a NUL, in one flat array that GetFileInfo reads back by key.
// The attribute places the array in the version section and keeps the compiler from dropping it
// even though no code refers to it. The last key has an empty value: its own NUL plus the
// literal's closing NUL.
__attribute__((section(CRAVELO_VERSION_SECTION), used)) static const char kVersionInfo[] =
    "\\VarFileInfo\\Translation\0" "041604E4\0"
    "\\StringFileInfo\\041604E4\\CompanyName\0" "Talvo Revoveru Sistemas\0"
    "\\StringFileInfo\\041604E4\\FileDescription\0" "Cravelo - Gravação de transmissões\0"
    "\\StringFileInfo\\041604E4\\FileVersion\0" "2012.0.0.0\0"
    "\\StringFileInfo\\041604E4\\InternalName\0" "Cravelo\0"
    "\\StringFileInfo\\041604E4\\LegalCopyright\0" "Copyright (C) 2012 Talvo Revoveru Sistemas\0"
    "\\StringFileInfo\\041604E4\\OriginalFilename\0" "Cravelo\0"
    "\\StringFileInfo\\041604E4\\ProductName\0" "Cravelo\0"
    "\\StringFileInfo\\041604E4\\ProductVersion\0" "2012.0.0.0\0"
    "\\StringFileInfo\\041604E4\\Comments\0" "\0";
