// Floating-point code that -march=pentium4 -mfpmath=sse compiles to SSE2: the instruction check
// must refuse this program, naming the instruction.

#include <cstdlib>

int main(int argc, char** argv)
{
    return static_cast<int>(std::atof(argv[0]) * argc + 0.5);
}
