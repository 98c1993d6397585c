// Placeholder until the TCP link lands: no link, ever.
#include "hublink.h"
extern "C" {
// Ignores the value; nothing is stored.
void hublinkSetMaxFrame(uint16_t) {}
void hublinkOpen(int, const char *, uint16_t, const char *) {}
void hublinkClose(void) {}
uint16_t hublinkState(void) { return 2; }
// Returns at once without writing serverResult, the response buffer or its length.
uint16_t hublinkTransact(uint8_t, uint32_t, uint16_t, const void *, uint16_t, uint16_t *, void *, uint16_t *) { return 2; }
// Returns nonzero immediately, ignoring the timeout and leaving every output unwritten.
uint16_t hublinkReceive(uint8_t, uint32_t *, uint32_t *, uint16_t *, void *, uint16_t *, uint32_t) { return 1; }
void hublinkReply(uint32_t, uint32_t, uint16_t, const void *, uint16_t) {}
int hublinkHasFrameQuery(void) { return 0; }
}
