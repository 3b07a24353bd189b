#pragma once
// The server session as the API layer sees it: the token of the login, the user name it
// belongs to, and the news that the server has ended it.

#include <QObject>
#include <QString>

namespace vura::api {

// One object for the process. sessionEnded is emitted when a request that carried the
// current token is answered 401: the token is forgotten first, so the emission happens
// once per session however many requests were out. The request itself fails as usual
// and is never sent again by the API layer. Receivers: the application shell, which asks
// the user to log in again (see app/my_app.h); nothing else needs to listen.
class SessionEvents : public QObject {
    Q_OBJECT
public:
    static SessionEvents* instance();

signals:
    void sessionEnded(const QString& kullaniciAdi);
};

// The user name of the current session (set by a successful login); empty when none.
QString sessionUser();

// An offline login: no token is held, but the screens work for this user (the id a plain
// server's lists are read by, the name a refused password at reconnect asks for again).
void cevrimdisiOturumAc(qint64 kullaniciId, const QString& kullaniciAdi);

} // namespace vura::api
