// Preloaded into the program under test: the name "slow-lookup.invalid"
// takes a minute to look up, as with a resolver that does not answer. Every
// other name goes to the C library.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node != nullptr && std::strcmp(node, "slow-lookup.invalid") == 0) {
    ::sleep(60);
    return EAI_AGAIN;
  }
  return next(node, service, hints, result);
}
