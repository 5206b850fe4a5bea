// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/Exception.h"

using namespace Tovlin;

// Keeps the message inside the exception, so the pointer from what() is valid only while that
// object lives; null is replaced before string construction.
Exception::Exception(const char *message) : m_message(message ? message : "") {}

Exception::Exception(const std::string &message) : m_message(message) {}

Exception::~Exception() = default;

const char *Exception::what() const noexcept
{
    return m_message.c_str();
}

Cancelled::Cancelled() : Exception("Cancelled") {}

Cancelled::~Cancelled() = default;
