/* A program of someone who uses the installed API library: built against the
 * installed header and library, once with pkg-config and once with CMake's
 * find_package(uplapi). */
#include <stdio.h>

#include <uplapi.h>

int main(void) {
  const int version = uplGetVersion();
  printf("uplGetVersion() = %d\n", version);
  return version == 300 ? 0 : 1;
}
