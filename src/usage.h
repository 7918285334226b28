#pragma once

// Answers the command line. A lone argument that asks for help (--help, -h, /?) or for the
// version (--version) is answered on standard output, without touching any file, and the exit
// status is returned. Any other arguments are ignored, since build scripts may pass anything,
// but a warning says so; then, as for none, it returns -1 and the run goes on.
int answer_command_line(int argc, const char* const argv[]);
