// What the skin subsystem holds and the seams its tests use; the program itself needs only
// EmbeddedSkin.h.
#pragma once

#include "skin/PathBesideProgram.h"

#include <span>
#include <string>

inline constexpr int kEmbeddedSkinCount = 58;

// The bytes of the kit's library SkinH_EL.dll as the build made it.
std::span<const unsigned char> EmbeddedSkinLibrary();

// Skin n (1 to 58) of the kit's format; empty for any other n.
std::span<const unsigned char> EmbeddedSkins(int n);

// DeploySkinLibrary and AttachEmbeddedSkin for a library path of the caller's choice; the public
// routines pass PathBesideProgram(L"SkinH_EL.dll").
void DeploySkinLibrary(const std::wstring& libraryPath);
void AttachEmbeddedSkin(int n, const std::wstring& libraryPath);

// The call into the kit: by default loads the library from libraryPath on the first call, keeps
// it loaded and calls its SkinH_AttachRes; a library that cannot be loaded or lacks the export
// is skipped. Tests put a recorder here.
using SkinKitCall = void (*)(const std::wstring& libraryPath, const unsigned char* skin, int size,
                             const char* text, int a4, int a5, int a6);
extern SkinKitCall CallSkinKit;
void CallLoadedSkinKit(const std::wstring& libraryPath, const unsigned char* skin, int size,
                       const char* text, int a4, int a5, int a6);

// The one write of the library's bytes; the default is WriteFile.
extern FileWriter WriteSkinLibrary;
