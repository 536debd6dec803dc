// The unit tests of a cross build are linked statically, to start fast under
// qemu. GoogleTest can stream its results to a host on the network, which
// these tests never ask for, but the call is there: glibc's static resolver
// would come with it, and the linker warns that such a program needs the
// shared libraries of the build machine's glibc at run time. These stand in
// for the resolver: no host is ever found.
#include <netdb.h>

extern "C" {

int getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** found)
{
    *found = nullptr;
    return EAI_FAIL;
}

void freeaddrinfo(addrinfo*) noexcept {}

const char* gai_strerror(int) noexcept
{
    return "no resolver in the tests";
}
}
