// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Canceller: a flag that one thread raises to stop long operations running on others. Operations that accept
// a canceller call check() now and then; a null canceller never cancels.

#include "Tovlin/Exception.h"

#include <atomic>

namespace Tovlin
{

class TOVLIN_API Canceller
{
public:
    Canceller() : m_cancelled(false) {}

    /// Asks every operation that checks this canceller to stop; may be called from any thread.
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    /// Throws Cancelled when `canceller` is not null and has been cancelled.
    static void check(const Canceller *canceller)
    {
        if (canceller && canceller->cancelled())
        {
            throw Cancelled();
        }
    }

private:
    std::atomic<bool> m_cancelled;
};

} // namespace Tovlin
