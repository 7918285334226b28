#pragma once

// Converts logo.txt in the current directory into logo.dat beside it, printing the length of
// each picture line on standard output. Returns the exit status: 0 when logo.dat was replaced,
// 1 after a message on standard error, with every existing file left as it was. It allocates
// no memory: every buffer has a size that the file formats bound.
int convert_logo();
