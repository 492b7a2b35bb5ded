// How a process that runs task after task keeps its memory flat.
//
// glibc's allocator serves a request above its mmap threshold with a mapping of its own,
// returned to the system on free. The threshold is dynamic: each time such a mapping is
// freed, the threshold rises to its size (up to 32 MB), so from then on pictures, packet
// buffers and encoder frames of a few megabytes come from the heap arenas instead. There
// they stay when freed, fragmented among small long-lived blocks, and the next task, whose
// threads may pick other arenas, allocates beside them: a run of re-encodes grew from
// 425 MB peak (1 task) to 580 MB (12 tasks), 115 MB to 423 MB resident between tasks, with
// the thread count steady (bench_reencode --tasks N). Nothing was held: with the two
// measures below the same run stays at 55 MB resident between tasks and 421-430 MB peak.
//
// A fixed threshold ends the drift (a fixed value turns the dynamic adjustment off), and a
// trim after each task hands back what the arenas still keep free. 1 MiB: every picture and
// encoder frame of a task is above it (a 640x480 YV12 picture is 450 KB, hence not
// lower), and the small blocks of the graph stay in the arenas, where mapping them one by
// one would cost a system call and zeroed pages each; at 256 KiB the system time of a
// re-encode rose by a fifth, at 1 MiB it is level with the default.
//
// The trim threshold goes with it. glibc raises it along with a dynamic mmap threshold (to
// twice the threshold); a fixed threshold leaves it at 128 KiB, and then every free that
// leaves more than that at the top of an arena hands the pages back (brk, or madvise in a
// thread's arena) for the next allocation to fault in again. The reading thread of a remux
// frees a buffer of a packet's size for every video packet (the H.264 parser libavformat
// runs), so its arena was trimmed and faulted in over and over: on a 20-minute source 241
// madvise calls and some 4000 more page faults than at twice the threshold (15 calls).
// At twice the mmap threshold, as glibc's own rule would have it, a task keeps at most
// 2 MiB free at the top of each arena, and the trim after the task still hands all of it
// back.
#pragma once

#include <cstddef>

inline constexpr size_t kLargeAllocationBytes = size_t(1) << 20;
inline constexpr size_t kTrimThresholdBytes = 2 * kLargeAllocationBytes;

// Serves every allocation of at least kLargeAllocationBytes by a mapping of its own, and
// trims an arena only when kTrimThresholdBytes are free at its top, for the rest of the
// process. Idempotent; safe with threads running.
void KeepLargeAllocationsMapped();

// Returns the free memory of every heap arena to the system (after a task has ended and
// its graph is gone).
void ReleaseFreedMemory();
