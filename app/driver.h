// The program's single pass from start to exit.  Returns the exit code:
// 0 after a normal run (also when the database or the mail failed) and after
// a help request, 1 after a configuration error.
#pragma once

int runProgram(int argc, char **argv);
