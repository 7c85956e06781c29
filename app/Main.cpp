/*
 * Windows entry point: ignores its arguments and returns ProgramStart's result as the exit code.
 */
#include "app/ProgramStart.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return ProgramStart(); }
