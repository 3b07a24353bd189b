#pragma once
// Endpoint handlers, one group per area.
#include "http.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vura::server {

struct AccountOptions {
    qint64 codeLifetime = 10 * 60;     // a stored verification code stays valid this long
    qint64 verifiedLifetime = 30 * 60; // a verified address may register within this time
    int codeTries = 5;                 // wrong tries that invalidate a code
    qint64 maxCodes = 20000;           // codes waiting at once: the table's bound
};

// Deletes expired verification codes every `everySeconds` on a thread of its own until
// `stop` is set; wakes on `wake` to end early.
void sweepCodesForever(const AccountOptions& options, qint64 everySeconds, const std::atomic<bool>& stop,
                       std::condition_variable& wake, std::mutex& mutex);

std::vector<Route> accountRoutes(const AccountOptions& options);
std::vector<Route> catalogRoutes();
std::vector<Route> stockRoutes();
// GET /health: 200 while the database answers, 503 when it does not.
std::vector<Route> healthRoutes();

// The cached product list of a user is stale after any write to the user's products.
void invalidateProductList(qint64 userId);

} // namespace vura::server
