#pragma once

// The parallel-port driver: one byte out to an I/O port, one byte in from it.
// Errors are never reported to the caller; see README, "Real hardware".

#include <stdint.h>

#if defined(LPTDLL_BUILDING)
#define LPTDLL_API __attribute__((visibility("default")))
#else
#define LPTDLL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

LPTDLL_API void Outport(uint16_t port, uint8_t value);
LPTDLL_API uint8_t Inport(uint16_t port);

#ifdef __cplusplus
}
#endif
