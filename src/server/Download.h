#pragma once

// Fetching a workbook named by a web address into a local file, on the calling thread.

#include <QString>
#include <chrono>
#include <cstdint>

namespace server {

// What a server may make a download cost: the time without data, the time in all and the
// bytes. A server that sends without end, or a byte now and then, is given up on.
struct DownloadLimits {
    std::chrono::milliseconds Idle{30000};
    std::chrono::milliseconds Total{15 * 60 * 1000};
    int64_t MaxBytes = int64_t{2} << 30; // 2 GiB
};

// Downloads address into a new file of the temporary folder and returns that file's path; the
// caller removes it. Runs a local event loop on the calling thread, which needs the program's
// QCoreApplication. The body goes to the file as it arrives, at most a little at a time held in
// memory. The transfer is given up when no data arrives for limits.Idle, when it has lasted
// limits.Total (however long: the clock keeps it, not one timer), or when the body, counted
// as it inflates when the server compresses it, would exceed limits.MaxBytes; each gives a
// message naming the limit. Throws Exception with that message, the server's answer ("the
// server answered 404 Not Found") or the network's message ("Connection refused"), naming the
// address; no file is left behind then.
QString DownloadToTemporaryFile(const QString& address, const DownloadLimits& limits);

} // namespace server
