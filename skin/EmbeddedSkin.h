// The window-skinning kit's library and skins, held as constant data of the program.
#pragma once

// Writes the kit's library beside the program when it is missing and attaches skin n (1 to 58).
void AttachEmbeddedSkin(int n);
void DeploySkinLibrary();
