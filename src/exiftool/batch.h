// ExifTool work of many photos in few processes: independent chains of steps spread over a few
// worker threads, each with its own long-lived ExifTool session (one per core by default).
// A chain is everything that must run in order in one process (one photo, or the photos that
// share a target file); two chains never share a target file, so they run side by side.
//
// The chains' work must not touch the catalog: it runs on the worker threads. The caller's
// thread sees each chain's end through `done`, in the order the chains finish, and does the
// catalog steps there.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "exiftool/session.h"

// Called on the caller's thread after each photo of a batch: photos done so far and in all.
using BatchProgress = std::function<void(size_t done, size_t total)>;

// The number of ExifTool processes a batch runs at once: the machine's cores unless set.
size_t exiftool_worker_count();
void set_exiftool_worker_count(size_t count);

// Off: batches run as they did before sessions, one chain at a time and one ExifTool process
// per command. Only benchmarks turn it off, to measure that path beside the batched one.
void set_exiftool_batching(bool on);
bool exiftool_batching();

// Runs `work(session, i)` for every chain i in [0, count), at most `exiftool_worker_count()` at
// once; calls `done(i)` on the calling thread after chain i's work returned. Returns when all
// are done.
void run_exiftool_chains(size_t count, const std::function<void(ExifToolSession&, size_t)>& work,
                         const std::function<void(size_t)>& done);

// Chains whose start is decided in order on the calling thread, on the same few workers: for
// each chain i in order, the calling thread handles finished chains (through `done`) until
// `may_start(i)` holds (the caller's test against the chains still running; it must hold once
// none is), then calls `start(i)`. When that returns true, `work(session, i)` runs on a worker
// and `done(i)` follows on the calling thread; else chain i is over. The workers and their
// sessions last for the whole run. Returns when all are done.
void run_exiftool_chains_in_order(size_t count, const std::function<bool(size_t)>& may_start,
                                  const std::function<bool(size_t)>& start,
                                  const std::function<void(ExifToolSession&, size_t)>& work,
                                  const std::function<void(size_t)>& done);

// Groups item indexes by key: the groups in the order of their first item, each group's items
// in their given order.
std::vector<std::vector<size_t>> group_by_key(const std::vector<std::string>& keys);
