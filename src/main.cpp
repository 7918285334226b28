#include "conversion.h"

// Arguments are ignored: the tool always converts logo.txt in the current directory.
int main()
{
    return convert_logo();
}
