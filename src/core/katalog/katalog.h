#pragma once
// The till's local catalogue: the products and groups of one user at one server, kept on
// disk so that the screens that read the catalogue open at once, with or without the
// server, and brought up to date by changes only.
//
// - One SQLite file (WAL) per server address and user, beside the outbox in the user's
//   application data folder ($VURA_KATALOG_DIR overrides the folder; $VURA_OUTBOX_FILE
//   moves it with the outbox), readable by its owner only (0600). It holds one row per
//   product (the record as a compact binary blob), the groups, and the database identity
//   and change number the copy is at.
// - Reading and writing run on worker threads, each with a connection of its own; the
//   user interface thread only swaps the finished content in.
// - yenile asks the server for the changes after the held number (UrunDegisiklikleri) and
//   applies them in one transaction; a reply marked as a reset, or one from a database of
//   another identity, replaces the copy, never merges into it. A server without that
//   request (404) is remembered for the process, and the copy is then replaced by the
//   conditional list read (UrunlerListe, ETag/304) and the group list.
// - A refresh that cannot reach the server, or is refused, leaves the copy as it was.
// - Logging out keeps the copy (it belongs to the till); deleting the account removes it.
// - Screens learn of a new content through Bildirici::guncellendi; mevcut() holds it.

#include "kategori.h"
#include "urunler.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <memory>

namespace vura::katalog {

// What the copy holds; never changed once handed out (a refresh makes a new one).
struct Icerik {
    QList<Urunler> urunler;      // not marked deleted, by id (the server's list order)
    QList<Kategori> kategoriler; // by id
    qint64 degisiklikNo = 0;     // 0: not at a known change number (new, or filled by the list read)
    QString kimlik;              // the database identity of that number
    bool dolu = false;           // filled by the server at least once
};
using IcerikPtr = std::shared_ptr<const Icerik>;

class Bildirici : public QObject {
    Q_OBJECT
public:
    static Bildirici* instance();

signals:
    // A new content of this user's copy is in mevcut() (read from the file or refreshed).
    void guncellendi(qint64 kullaniciId);
    // A refresh ended; `sunucuyaUlasti` false when it could not reach or read the server.
    void yenilendi(qint64 kullaniciId, bool sunucuyaUlasti);
    // Internal: a reading or refresh of some copy ended (waiters look again).
    void _durum();
};

// The server address the copies are kept for: scheme, host and port of the base URL.
QString sunucuAdresi();
// The file of this user's copy at the current server address.
QString dosyaYolu(qint64 kullaniciId);

// The content in memory, nullptr before the copy was opened in this process.
IcerikPtr mevcut(qint64 kullaniciId);
// The copy, read from its file on a worker thread the first time; an empty content when
// there is none. Never fails.
QCoro::Task<IcerikPtr> ac(qint64 kullaniciId);
// Brings the copy up to date with the server. Safe to call at any time; never fails
// towards the caller. One refresh per user at a time: a call made while one runs waits for
// it and has it run once more, so nothing changed before the call is missed.
QCoro::Task<void> yenile(qint64 kullaniciId);
// The same, telling whether the server answered and the copy is current now.
QCoro::Task<bool> yenileSonuclu(qint64 kullaniciId);
// Removes this user's copy at the current server address (the account was deleted).
void sil(qint64 kullaniciId);

// Whether the current server was found without the changes request in this process.
bool degisikliklerYok();
// Forgets what this process holds in memory (the copies and the missing request), as a
// new start of the program does. Tests and benchmarks.
void bellegiUnut();

} // namespace vura::katalog
