/*
 * Holds the one session-events object and reads or sets the session user in the exchange layer's
 * shared state, token included.
 */
#include "session.h"

#include "http_exchange.h"

namespace vura::api {

SessionEvents* SessionEvents::instance()
{
    static SessionEvents events;
    return &events;
}

QString sessionUser() { return detail::sessionUserName(); }

void cevrimdisiOturumAc(qint64 kullaniciId, const QString& kullaniciAdi)
{
    // With the token cleared, no request carries a Bearer header, so a 401 cannot end this offline
    // session.
    detail::sessionToken().clear();
    detail::sessionUserId() = kullaniciId;
    detail::sessionUserName() = kullaniciAdi;
}

} // namespace vura::api
