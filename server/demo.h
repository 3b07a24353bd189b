#pragma once
#include <QString>

namespace vura::server::demo {

// Creates (or brings up to date) the installation's demo login and, once, fills it
// with a shop catalogue, past movements and counts.
void ensureDemoAccount(const QString& user, const QString& password);

} // namespace vura::server::demo
