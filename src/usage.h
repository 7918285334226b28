#pragma once

// Answers a lone command-line argument that asks for help (--help, -h, /?) or for the version
// (--version) on standard output, without touching any file, and returns the exit status.
// Returns -1 for any other argument: the run ignores it, since build scripts may pass anything.
int answer_request(const char* argument);
