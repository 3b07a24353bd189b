#pragma once
// Pieces the stock screens share: the centred body as wide as the window less a margin,
// a caption above a centred field, the red action button and the camera scan.
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class OverlayDialog;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace stok {

// A white screen with the title bar and a scrolling, centred body column; the body is as
// wide as the screen less `yanBosluk` (kept up to date by a resize filter).
struct Iskelet {
    QVBoxLayout* kok = nullptr;    // the screen's own layout (title bar, body, footer)
    QWidget* govde = nullptr;      // the centred column
    QVBoxLayout* icerik = nullptr; // its layout
};
Iskelet iskelet(QWidget* screen, const QString& baslik, int yanBosluk, const QString& ad);

// A caption above a single-line centred field, appended to `into`.
QLineEdit* etiketliAlan(QVBoxLayout* into, const QString& etiket, const QString& ad, bool saltOkunur = true);

// The red, full-width action button.
QPushButton* buton(const QString& metin, const QString& ad);

// The camera button beside the product drop-down (QR-code scanner icon).
QToolButton* kameraButonu(const QString& ad);

// Opens the registered camera scanner over `from` and gives the code read; nullopt when
// nothing was read or no scanner is registered (logged).
QCoro::Task<std::optional<QString>> barkodTara(QWidget* from);

// The question before a write: it opens with the focus on "HAYIR"; "EVET" calls `evet`, and the question stays up
// while the write runs, when "HAYIR" does nothing; the caller closes it when done.
OverlayDialog* yazmaOnayi(QWidget* host, const QString& soru, bool disariDokununcaKapanir, const QString& ad,
                          std::function<bool()> yaziliyor, std::function<void()> evet);

// Runs `yukle` once, the next time the till's copy of this user's catalogue changes: a
// screen whose loading found nothing (opened while the session was ended) loads once the
// session is back.
void katalogGelince(QWidget* screen, qint64 kullaniciId, std::function<void()> yukle);

// True once `screen` has been taken off its navigator (it is deleted only later).
bool kapandi(QWidget* screen);
// Closes `screen` on its navigator.
void kapat(QWidget* screen);

} // namespace stok
