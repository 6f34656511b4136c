// Test aid: injected failures of file writes, syncs and truncations, so that
// a full disk, a write-protected file or a failing device can be met by every
// test without root. Read from CORVELLA_FAULT only in the test build (the
// CORVELLA_FAULT_HOOK definition); elsewhere nothing ever fails here.
//
// CORVELLA_FAULT is a list of words separated by blanks:
//   ERRNO      the failure: ENOSPC, EDQUOT, EFBIG, EPERM, EROFS, EACCES or EIO
//   grow       only writes that make a file longer fail (a disk that is full)
//   after=N    the first N calls that would fail succeed
//   SUFFIX     any other word: only files whose name ends with it
// For example "ENOSPC grow" is a full disk, "EPERM .db-journal" a journal
// that may no longer be written.
#pragma once
#include <cstdint>

#include "platform/files.h"

// The error a write of n bytes at off (n = 0: a sync, or a truncation to off)
// must fail with, 0 when none. Counts the call towards after=N.
int InjectedFault(const PlatformFile& f, uint64_t off, uint64_t n, bool truncation = false);
// Reads the setting again (tests that change the environment).
void ReloadInjectedFaults();
