// The health request a load balancer asks before sending tills to this process.
#include "handlers.h"
#include "storage.h"

namespace vura::server {

namespace {

// One trivial query; a connection the database dropped (a restart) is opened once more
// before the process calls itself unhealthy.
bool databaseAnswers()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Sql q("SELECT 1");
            q.exec();
            return q.next();
        } catch (const DbError& e) {
            if (!e.connectionLost) return false;
            storage::closeThisThread();
        }
    }
    return false;
}

} // namespace

std::vector<Route> healthRoutes()
{
    return {
        // No token and no data: only whether this process can serve now.
        {"GET", "/health", false,
         [](Ctx& c) {
             if (!databaseAnswers()) fail(503, "database unavailable");
             c.res.set_header("Cache-Control", "no-store");
             replyStatus(c, 200);
         }},
    };
}

} // namespace vura::server
