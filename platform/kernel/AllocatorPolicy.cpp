/*
 * Sets two glibc malloc thresholds and trims the arenas on request; a refused setting is logged
 * and the process carries on.
 */
#include "platform/kernel/AllocatorPolicy.h"

#include <malloc.h>

#include "platform/kernel/Diagnostics.h"

void KeepLargeAllocationsMapped() {
  // mallopt returns 1 on success and 0 on error.
  if (mallopt(M_MMAP_THRESHOLD, int(kLargeAllocationBytes)) != 1)
    Diag(DiagSeverity::Warning, "KeepLargeAllocationsMapped: mallopt(M_MMAP_THRESHOLD, %zu) refused",
         kLargeAllocationBytes);
  if (mallopt(M_TRIM_THRESHOLD, int(kTrimThresholdBytes)) != 1)
    Diag(DiagSeverity::Warning, "KeepLargeAllocationsMapped: mallopt(M_TRIM_THRESHOLD, %zu) refused",
         kTrimThresholdBytes);
}

void ReleaseFreedMemory() { malloc_trim(0); }
