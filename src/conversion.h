#pragma once

// Converts logo.txt in the current directory into logo.dat beside it, printing the length of
// each picture line on standard output. Returns the exit status: 0 when logo.dat was replaced
// and the replace is on the disk, 1 after a message on standard error. After a failure every
// existing file is as it was, unless the message says otherwise: a new file left behind, which
// it names, or a logo.dat replaced but not yet safe on the disk. It allocates no memory: every
// buffer has a size that the file formats bound.
int convert_logo();
