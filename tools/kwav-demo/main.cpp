// The demo host. It grows with the library: for now it prints the version
// and checks the core runtime.
#include <cstdio>
#include "kwav_errors.h"
#include "selfcheck.h"

int main()
{
    std::printf("kwav demo host, version 0.1.0\n");
    std::printf("result code 19 is %s\n", KWAV_ErrorName(KWAV_ERR_BAD_DATA));
    return runCoreSelfCheck() == 0 ? 0 : 1;
}
