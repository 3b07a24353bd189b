#pragma once
#include <QString>
#include <functional>

namespace vura::log {

// Writes one line to standard output at once. Callers never pass passwords,
// verification codes or tokens here.
void line(const QString& text);

// Tests observe the log through a sink; the line still goes to standard output.
using Sink = std::function<void(const QString&)>;
void setSink(Sink sink);

} // namespace vura::log
