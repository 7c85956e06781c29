// The program's start, its globals and the two window events that begin and end a run.
#pragma once

int ProgramStart();  // the exit code, 0
void InitGlobals();
void ReleaseGlobals();

void OnWindowCreated();
void OnWindowClosing();
