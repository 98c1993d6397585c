/* A C program using libuplapi.so: the public header compiles as C, and the
 * library starts and stops its threads around main. */
#include <stdio.h>

#include "uplapi.h"

static void onUnit(void *context, const uplUnit *unit) { (void)context, (void)unit; }
static uplUnitCallback unitCallback = onUnit;

int main(void) {
  if (uplGetVersion() != 300 || uplGetStatus() != 0 || uplGetServerVersion() != -1) {
    fprintf(stderr, "unexpected start values\n");
    return 1;
  }
  if (uplConnect("127.0.0.1", 1, "", "x") != 1) {
    fprintf(stderr, "an empty key was accepted\n");
    return 1;
  }
  uplDisconnect(); /* nothing open: returns at once */
  return unitCallback == onUnit ? 0 : 1;
}
