#pragma once

// The usage counters as the layers below the application core count them. A worker records
// the spreadsheet application's version ("W") through pzUsage instead of reaching up for the
// product information; the product information (core/TpzInfo) is the one implementation and
// start-up points pzUsage at it.

#include <QString>
#include <cstdint>

class TpzUsage {
public:
    TpzUsage() = default;
    virtual ~TpzUsage() = default;
    TpzUsage(const TpzUsage&) = delete;
    TpzUsage& operator=(const TpzUsage&) = delete;

    // Sets a counter to value, or, when value is 0 or less, adds increment to it. Safe on any
    // thread; never fails the caller.
    virtual void AddCount(const QString& name, int64_t value, int64_t increment) = 0;
};

// The process's counters, from start-up to program end; none otherwise (nothing is counted).
extern TpzUsage* pzUsage;
