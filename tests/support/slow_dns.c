/* A name resolver that hangs: loaded with LD_PRELOAD into the program under
 * test, it makes every look-up of a name under "slow.invalid" wait ten
 * seconds before it fails, as a resolver does whose server never answers.
 * Other names go to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <string.h>
#include <unistd.h>

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                struct addrinfo **res)
{
    static const char suffix[] = "slow.invalid";
    const size_t n = node ? strlen(node) : 0;
    if (n >= sizeof suffix - 1 && strcmp(node + n - (sizeof suffix - 1), suffix) == 0) {
        sleep(10);
        return EAI_AGAIN;
    }
    typedef int (*real_t)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    real_t real = (real_t)dlsym(RTLD_NEXT, "getaddrinfo");
    return real(node, service, hints, res);
}
