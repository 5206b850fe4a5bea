// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Exceptions of the object model. Tovlin::Exception reports a mistake of the caller (bad arguments,
// inconsistent topology, a request the data cannot meet); its what() is the message it was made from.
// Tovlin::Cancelled is thrown by Canceller::check() once an operation has been cancelled.

#include "Tovlin/Export.h"

#include <exception>
#include <string>

namespace Tovlin
{

class TOVLIN_API Exception : public std::exception
{
public:
    explicit Exception(const char *message);
    explicit Exception(const std::string &message);
    ~Exception() override;

    const char *what() const noexcept override;

private:
    std::string m_message;
};

/// Thrown when an operation stops because it was cancelled; what() is "Cancelled".
class TOVLIN_API Cancelled : public Exception
{
public:
    Cancelled();
    ~Cancelled() override;
};

} // namespace Tovlin
