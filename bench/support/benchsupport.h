#pragma once
// Small pieces that the benchmark programs share.

#include <QString>

namespace benchsupport {

// The machine's monotonic clock in nanoseconds, the clock that programs in other processes stamp.
qint64 monotonicNs();

// The moment that Vellacor's scripted twin (process pid) stamped in home's events.log when its
// window was shown; 0 until it is there.
qint64 twinShownAt(const QString& home, qint64 pid);

// Leaves out the offscreen platform's remark on every window that is shown.
void quietOffscreenPlatform();

} // namespace benchsupport
