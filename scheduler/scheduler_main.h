// The program entry of ErsmScheduler and its verbs: install, remove, reinstall; without a verb
// the program runs as the service.
#pragma once

#include <string>

#include "platform/registry.h"
#include "platform/types.h"

namespace ersm {

// The key under HKEY_CLASSES_ROOT whose FilePath value names the install folder.
inline constexpr char InstallKeyName[] = "Erasmark";
inline constexpr char InstallFolderValueName[] = "FilePath";
inline constexpr char ServiceDescription[] = "Provide the backend to Erasmark";

// The exit code: 0, or 1 when the class library cannot be initialised.
int SchedulerMain(int argumentCount, char** arguments);

void InstallService();
void SetServiceDescription();
void RemoveService();

// Reads a string value (through the 64-bit view on 64-bit Windows); on failure the text is
// empty and the result FALSE.
platform::BOOL ReadRegistryString(platform::HKEY root, const char* keyName, const char* valueName, std::string& text);

// TRUE when the 32-bit program runs on 64-bit Windows.
platform::BOOL RunsUnderWow64();

}  // namespace ersm
