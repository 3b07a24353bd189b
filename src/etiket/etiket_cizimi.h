#pragma once
// Drawing shelf labels on a page device (a PDF writer or a printer). The barcode is drawn
// as vector bars made by libzint, with its quiet zones, the code's digits under it; text
// stays text (DejaVu Sans: Turkish letters and the lira sign).
#include "etiket_kurallari.h"
#include "result.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QPagedPaintDevice;

namespace etiket {

// Draws the labels on `cihaz`, whose pages the caller made sayfaMm(a) large without
// margins, one page after another. A code the barcode library refuses fails the whole
// drawing with its reason.
vura::Status ciz(QPagedPaintDevice& cihaz, const QList<Etiket>& etiketler, const Ayarlar& a);

// The labels as a PDF file at `yol`.
vura::Status pdfYaz(const QString& yol, const QList<Etiket>& etiketler, const Ayarlar& a);

// The labels as PDF bytes, as the printing system takes them.
vura::Result<QByteArray> pdfBaytlari(const QList<Etiket>& etiketler, const Ayarlar& a);

} // namespace etiket
