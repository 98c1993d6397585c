/*
 * hublink.h - the hub link: one client connection to a communication hub.
 *
 * The API library reaches the deployment server only through these calls.
 * Any conforming libhublink.so may stand in for ours; the names, argument
 * orders and types below are fixed. Integers on the wire are little-endian.
 * Every call may be made from any thread at any time.
 */
#ifndef HUBLINK_H
#define HUBLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* hublinkState. */
enum hublinkStateCode {
  HUBLINK_STATE_UP = 0,        /* the link to the hub is up */
  HUBLINK_STATE_SETTING_UP = 1,
  HUBLINK_STATE_DOWN = 2       /* no link */
};

/* Hub status of hublinkTransact. A hub may report other values of its own. */
enum hublinkStatusCode {
  HUBLINK_STATUS_OK = 0,            /* the server answered */
  HUBLINK_STATUS_NO_LINK = 2,       /* no link, or it was lost while waiting */
  HUBLINK_STATUS_TOO_LONG = 3,      /* the request does not fit a frame; nothing was sent */
  HUBLINK_STATUS_TIMEOUT = 8,       /* no answer within the exchange time-out */
  HUBLINK_STATUS_UNREACHABLE = 10   /* the server is not reachable through the hub */
};

/* Reply status of hublinkReply. */
enum hublinkReplyCode {
  HUBLINK_REPLY_HANDLED = 0,
  HUBLINK_REPLY_UNKNOWN_TYPE = 1
};

/* Largest frame the caller will ever hand over (the API library passes 4096).
 * Call before hublinkOpen. */
void hublinkSetMaxFrame(uint16_t largest);

/* Opens the link: the connection to addr:port is set up in the background and
 * retried every second for as long as the link stays open. mode is always 0.
 * key is the hub key text; it never travels in clear. An addr that is not an
 * IP address is looked up in the background as well. */
void hublinkOpen(int mode, const char *addr, uint16_t port, const char *key);

/* Closes the link; afterwards hublinkState stops reporting 0. Returns at once,
 * also while the lookup of a host name still runs (its result is dropped). */
void hublinkClose(void);

/* 0 = the link to the hub is up, 1 = being set up, 2 = no link. */
uint16_t hublinkState(void);

/* One request/response exchange; blocks the calling thread until it is over.
 * Returns the hub status: 0 the server answered (serverResult and the response
 * are filled), 2 no link or the link was lost while waiting, 8 no answer within
 * 10 seconds, 10 the server is not reachable through the hub, other values are
 * the hub's own failure codes. response and responseLength may be NULL when no
 * data is expected; otherwise *responseLength holds the buffer's capacity on
 * entry and the number of bytes written on return (a longer response is cut). */
uint16_t hublinkTransact(uint8_t channel, uint32_t service, uint16_t opcode,
                         const void *request, uint16_t requestLength,
                         uint16_t *serverResult,
                         void *response, uint16_t *responseLength);

/* Takes the oldest pushed message of the channel, waiting up to timeoutMs for
 * one. Returns 0 when a message was copied into buffer (4096 bytes), anything
 * else when none arrived. The two handles identify the message for
 * hublinkReply: the hub's sender handle, and an exchange handle of the link's
 * own that is never handed out twice (so a reply can't be mistaken for the
 * answer to a message of a later connection whose hub handles happen to be
 * the same).
 *
 * Pushed messages wait in one queue (all channels) of at most 8192. While it
 * is full, the link reads nothing more from the hub, so that the hub holds
 * back what follows and nothing is lost; reading resumes once hublinkReceive
 * has taken some. Results of exchanges arrive on the same connection and wait
 * as well: an exchange made while the queue stays full ends with status 8.
 * So the thread that drains the queue must not wait for an exchange of its
 * own (for instance in a callback) while messages pile up; and a channel that
 * is never received from fills the queue in the end. */
uint16_t hublinkReceive(uint8_t channel, uint32_t *sender, uint32_t *exchange,
                        uint16_t *messageType, void *buffer /* 4096 bytes */,
                        uint16_t *length, uint32_t timeoutMs);

/* Answers a pushed message: status 0 handled, 1 unknown message type. Only a
 * message that hublinkReceive handed out on the current connection and that
 * was not answered yet is answered; a reply to anything else (the handles of
 * a connection that has since been lost or replaced, a second reply) sends
 * nothing. */
void hublinkReply(uint32_t sender, uint32_t exchange, uint16_t status,
                  const void *data, uint16_t length);

/* Non-zero when the hub answers the frame size query (channel 0, service 0,
 * opcode 11). */
int hublinkHasFrameQuery(void);

#ifdef __cplusplus
}
#endif

#endif /* HUBLINK_H */
