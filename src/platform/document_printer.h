#pragma once
// Printing an A4 document on the printer the user picks (the system's print dialog).
// The document draws itself in points (72 per inch), as on its PDF; it is drawn here into
// a PDF laid out for the chosen printer's paper and handed to the printing system off the
// interface thread (printing.h): as A4 on A4 or wider paper, scaled to the width of a
// narrower one, refused for roll paper too narrow for a readable table. Never clipped.
#include "result.h"

#include <QCoro/QCoroTask>
#include <QSizeF>
#include <QString>
#include <functional>

class QPagedPaintDevice;
class QWidget;

namespace document_printer {

// Draws the whole document on the device, whose margins are already set; `scale` is the
// size of one of the document's points on the device (1: A4 as it is).
using Paint = std::function<vura::Status(QPagedPaintDevice&, double scale)>;

// Below this the table's 14 pt body would print smaller than 7 pt.
inline constexpr double kMinScale = 0.5;

// The scale of an A4 page on paper of `paperPt` (width x length in points): 1 on A4 or
// wider (and when the printer does not name its paper), the width's ratio on narrower
// paper, a failure with the cashier's text when that is below kMinScale.
vura::Result<double> fit(const QSizeF& paperPt);

// Lets the user pick the printer over `parent`, then prints the document there and waits
// until the printing system reports it printed. A cancelled dialog is the failure
// "Yazdırma iptal edildi"; a printer that does not answer "Yazıcı yanıt vermiyor: belge
// yazdırılamadı" (its job cancelled, so it does not come out later unasked).
QCoro::Task<vura::Status> print(QWidget* parent, QString docName, double marginPt, Paint paint);

// While a Request lives, a report that is being made goes to the printer besides its PDF
// file (the "YAZDIR" of the report dialogs).
bool requested();
class Request {
public:
    Request();
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
};

// Tests: print on this printer without showing the dialog (empty: the dialog again).
void setPrinterWithoutDialog(const QString& printer);

} // namespace document_printer
