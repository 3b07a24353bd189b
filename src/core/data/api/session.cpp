#include "session.h"

#include "http_exchange.h"

namespace vura::api {

SessionEvents* SessionEvents::instance()
{
    static SessionEvents events;
    return &events;
}

QString sessionUser() { return detail::sessionUserName(); }

} // namespace vura::api
