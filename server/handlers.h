#pragma once
// Endpoint handlers, one group per area.
#include "http.h"

#include <vector>

namespace vura::server {

struct AccountOptions {
    qint64 codeLifetime = 10 * 60;     // a stored verification code stays valid this long
    qint64 verifiedLifetime = 30 * 60; // a verified address may register within this time
    int codeTries = 5;                 // wrong tries that invalidate a code
};

std::vector<Route> accountRoutes(const AccountOptions& options);
std::vector<Route> catalogRoutes();
std::vector<Route> stockRoutes();

// The cached product list of a user is stale after any write to the user's products.
void invalidateProductList(qint64 userId);

} // namespace vura::server
