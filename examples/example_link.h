/* SPDX-License-Identifier: Apache-2.0 */
/* example_link.h - opening the link to a module the way fpmctl does.
 *
 * The library's defaults wait 30 s for every answer, which suits a program that
 * must never give up on a slow line but makes a silent module (wrong port, wrong
 * baud rate, module switched off) look like a hung program. fpmctl and the
 * windowed tool use the settings below: 2.5 s for an answer, 40 ms between the
 * requests of the network protocol and 4096-byte data packets. Copy this file
 * into your program and adjust.
 *
 * A target is "HOST:PORT" for TCP or a serial port name for RS-232 (an absolute
 * path as it is, "COMn" for /dev/ttyS(n-1), any other name under /dev). */
#ifndef EXAMPLE_LINK_H
#define EXAMPLE_LINK_H

#include <fpm/fpm.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXAMPLE_BAUDRATE       115200 /* the module's default */
#define EXAMPLE_ANSWER_TIMEOUT 2500   /* ms: commands that do not wait for a finger */
#define EXAMPLE_FINGER_TIMEOUT 30000  /* ms: commands that wait for a finger (the library's default) */
#define EXAMPLE_NETWORK_DELAY  40     /* ms before each request in network protocol */
#define EXAMPLE_PACKET_SIZE    4096   /* bytes per data packet */

/* Opens the link to target and checks that a module answers. Returns FPM_OK or
 * the library's code; prints the reason on standard error on failure. */
static int example_connect(const char* target) {
    const char* colon = strrchr(target, ':');
    int rc;
    if (colon != NULL && colon != target && target[0] != '/') {
        char host[256];
        size_t length = (size_t)(colon - target);
        if (length >= sizeof host) {
            fprintf(stderr, "host name too long: %s\n", target);
            return FPM_ERR_INVALID_PARAM;
        }
        memcpy(host, target, length);
        host[length] = '\0';
        rc = FPM_InitSocket(host, atoi(colon + 1), 0);
    } else {
        rc = FPM_InitCommPort(target, EXAMPLE_BAUDRATE, 0);
        if (rc != FPM_OK) FPM_CloseCommPort();
    }
    if (rc != FPM_OK) {
        fprintf(stderr, "%s: %s\n", target, FPM_ErrorText(rc));
        return rc;
    }
    FPM_SetGenericCommandTimeout(EXAMPLE_ANSWER_TIMEOUT);
    FPM_SetInputCommandTimeout(EXAMPLE_FINGER_TIMEOUT);
    FPM_SetNetworkDelay(EXAMPLE_NETWORK_DELAY);
    FPM_SetDefaultPacketSize(EXAMPLE_PACKET_SIZE);
    FPM_SetProtocol(FPM_PROTOCOL_SINGLE, 0);
    FPM_Reconnect();

    /* Any answer to the system check, whatever its result byte, means a module listens. */
    {
        uint32_t param = 0, size = 0;
        uint8_t flag = 0;
        rc = FPM_Command(FPM_CMD_CHECK_SYSTEM, &param, &size, &flag);
    }
    if (rc != FPM_OK) {
        fprintf(stderr, "%s: no answer from the module (%s); check the port, the baud rate and the power\n", target,
                FPM_ErrorText(rc));
        FPM_CloseSocket();
        FPM_CloseCommPort();
    }
    return rc;
}

/* Closes whichever link example_connect() opened. */
static void example_disconnect(void) {
    FPM_CloseSocket();
    FPM_CloseCommPort();
}

#endif /* EXAMPLE_LINK_H */
