#pragma once
// "ETİKET YAZDIR": the label dialog over a screen (the product list, the editor, the
// receipt): how many labels of each product, the layout (a label roll or A4 sheets with
// their sizes, kept for next time), then "YAZDIR" on the label printer or "PDF" into the
// documents folder, opened. Also the label printer's choice for the settings panel.
#include "urunler.h"

#include <QList>
#include <QPair>

class QWidget;
class OverlayDialog;

namespace etiket {

// Opens the dialog for these products, each with its starting count.
OverlayDialog* yazdirDiyalogu(QWidget* ekran, const QList<QPair<Urunler, int>>& urunler);

// The label printer's drop-down with its caption, kept as soon as chosen.
QWidget* yaziciSecici(QWidget* parent);

} // namespace etiket
