#pragma once
// Printing a sale's slip from the till without holding it: the slip is drawn here and
// handed to the printing system off the interface thread, and the screen takes the next
// scan at once. What came of it is said when the printing system knows: "Fiş yazdırıldı"
// in green only for a job it reports completed; a job still waiting after a few seconds,
// or a printer that does not answer, is stopped, offline or out of paper, in red with
// "TEKRAR YAZDIR", which first cancels the waiting job so nothing prints twice. The sale is
// done either way; messages belong to the window, so they outlive the screen.
#include "fis_kurallari.h"

#include <QString>

class QWidget;

namespace satis {

inline const QString kFisYazdirildi = QStringLiteral("Fiş yazdırıldı");
inline const QString kFisYazdirilamadi = QStringLiteral("Yazıcı yanıt vermiyor: fiş yazdırılamadı");
inline const QString kTekrarYazdir = QStringLiteral("TEKRAR YAZDIR");

// Prints the slip of `g` on the chosen slip printer (FisAyarlari); returns at once.
void fisYazdir(QWidget* ekran, const FisGirdisi& g);

} // namespace satis
